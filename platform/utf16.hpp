// UTF-8, the program's text, to and from UTF-16, the text of the wide Windows calls.
#pragma once

#include <string>
#include <string_view>

namespace velmora::platform {

// Empty for empty text; text that is not valid UTF-8 converts as the system converts it.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view wide);

}  // namespace velmora::platform
