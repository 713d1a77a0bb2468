#include "model/model_test_util.h"
