#pragma once
// What the host program's tests share: the programs they run and the smallest model.
#include <string>

namespace hosttest {

inline const std::string kBin = KESTRIN_BIN_DIR;
inline const std::string kHost = kBin + "/kestrin-host";
inline const std::string kComponent = kBin + "/libkestrin-testcomponent.so";

// One part and nothing in it.
inline constexpr char kModel[] = "jtstandin 1\nnode p part \"P\" { }\nroot p\n";

}  // namespace hosttest
