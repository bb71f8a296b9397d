// Where the running program's executable lives, for the files installed beside it.
#pragma once

#include <string>

namespace pc {

// The folder of the running executable, or "" when it cannot be told.
std::string program_directory();

}  // namespace pc
