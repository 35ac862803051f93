// The version-information dialog frm_Version, described for the backends to show.
#pragma once

#include "platform/dialog.hpp"

namespace velmora::app {

constexpr const char* kVersionFormName = "frm_Version";

platform::DialogModel AboutDialogModel();

}  // namespace velmora::app
