// Names the writer in a comment only: WriteCulling(t) is the render path's.
#include "records/records_internal.h"
