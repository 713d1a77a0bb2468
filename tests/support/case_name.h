#pragma once
// Names of parameterised cases: readable and the same in every build.
#include <cctype>
#include <string>

namespace qortest {

// A test name from a case's description: letters and digits kept, every other
// run of characters one "_" ("power 2 at 60 degrees" -> "power_2_at_60_degrees").
inline std::string CaseName(const std::string& what) {
  std::string name;
  for (unsigned char c : what) {
    if (std::isalnum(c)) name += char(c);
    else if (!name.empty() && name.back() != '_') name += '_';
  }
  while (!name.empty() && name.back() == '_') name.pop_back();
  return name.empty() ? "empty" : name;
}

// Generator for suites whose cases carry their description in `what`.
struct NameFromWhat {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return CaseName(info.param.what);
  }
};

}  // namespace qortest
