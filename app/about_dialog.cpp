/*
 * Builds the version dialog as plain data and hands it back by value; showing it is left to the
 * platform, and no state is kept between calls.
 */
#include "app/about_dialog.hpp"

#include "art/art.hpp"

namespace velmora::app {

platform::DialogModel AboutDialogModel() {
    using platform::DialogControl;
    using platform::DialogFont;
    using platform::DialogLine;
    platform::DialogModel dialog;
    dialog.name = kVersionFormName;
    dialog.caption = "バージョン情報";
    dialog.clientWidth = 3945;
    dialog.clientHeight = 1125;
    // The icon is a static picture that lives until the program ends, so this view stays valid
    // after the function returns.
    dialog.icon = art::icon().view();
    dialog.escapeCloses = false;
    // Command1 first: the one control that takes the focus.
    dialog.controls = {
        {DialogControl::Kind::Button, "Command1", 3075, 120, 795, 345, "OK", std::nullopt, true},
        {DialogControl::Kind::Image, "Image1", 180, 210, 480, 480, "", std::nullopt, false},
        {DialogControl::Kind::Label, "Label3", 1320, 180, 870, 285, "Velmora",
         DialogFont{"ＭＳ Ｐ明朝", 11.25f, true, 128}, false},
        {DialogControl::Kind::Label, "Label2(1)", 1515, 525, 1515, 285, "Version 1.0.0",
         DialogFont{"Times New Roman", 9.75f, true, 0}, false},
        {DialogControl::Kind::Label, "Label1", 780, 930, 2775, 225,
         "A little snow for your desktop.", std::nullopt, false},
    };
    // Both ends of each line lie outside the client width of 3945, so the lines cross the dialog
    // from edge to edge.
    dialog.lines = {
        {"Line1(2)", -135, 870, 10330, 870, DialogLine::Colour::White, 1},
        {"Line1(3)", -45, 885, 10330, 885, DialogLine::Colour::WindowText, 2},
        {"Line1(4)", -60, 870, 10330, 870, DialogLine::Colour::White, 1},
    };
    return dialog;
}

}  // namespace velmora::app
