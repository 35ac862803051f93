/*
 * Builds the popup menu as a tree and keeps the program's choices in its check marks. The
 * constructor fills the tree once and then stores pointers to the option items by group, so that
 * checking, reading and clicking work on the same nodes. A click on an option moves the mark and
 * tells the main window through a hook; the scene reads the marks through the SettingsReader
 * methods. The exit command writes the marks and the window's place to the settings before it
 * unloads the form and ends the process.
 */
#include "app/menu_form.hpp"

#include "app/about_dialog.hpp"
#include "app/settings_file.hpp"
#include "shapes/window_helpers.hpp"

namespace velmora::app {
namespace {

using platform::MenuNode;

// Indexed by the value of Group, so the rows must keep the enum's order. Each item count must
// equal the number of captions given in the constructor, because stored indexes are checked
// against it.
constexpr std::array<GroupInfo, kGroupCount> kGroups = {{
    {"mW", "WINDOW", 6, 0},
    {"sc", "COUNT", 4, 2},
    {"mp", "POWER", 3, 1},
    {"mE", "EFFECT", 3, 0},
}};

// Names the items like array elements, from 0 up: the window types become mW(0) to mW(5). The
// click handlers are attached later, once the nodes have their final place.
MenuNode submenu(const char* name, const char* caption, Group group,
                 std::initializer_list<const char*> captions) {
    MenuNode node{MenuNode::Kind::Submenu, name, caption, false, {}, {}};
    int index = 0;
    for (const char* c : captions) {
        node.children.push_back(
            {MenuNode::Kind::Item,
             std::string(Info(group).arrayName) + "(" + std::to_string(index++) + ")",
             c,
             false,
             {},
             {}});
    }
    return node;
}

MenuNode command(const char* name, const char* caption) {
    return {MenuNode::Kind::Item, name, caption, false, {}, {}};
}

MenuNode separator(const char* name) {
    return {MenuNode::Kind::Separator, name, "-", false, {}, {}};
}

}  // namespace

const GroupInfo& Info(Group group) {
    return kGroups[static_cast<std::size_t>(group)];
}

MenuForm::MenuForm(platform::Platform& platform, SettingsFile& settings, Hooks hooks)
    : platform_(platform), settings_(settings), hooks_(std::move(hooks)) {
    root_ = {MenuNode::Kind::Submenu, "mpop", "mpop", false, {}, {}};
    root_.children = {
        submenu("mWindow", "窓の種類", Group::WindowType,
                {"Type1", "Type2", "Type3", "Type4", "Type5", "Type6"}),
        submenu("mSnowCount", "雪の量", Group::SnowAmount, {"極少", "少ない", "普通", "多い"}),
        submenu("mPowe", "雪の強さ", Group::SnowStrength, {"弱い", "普通", "強い"}),
        submenu("mV", "効果", Group::Effect, {"なし", "窓が曇る", "背景付き"}),
        separator("sep002"),
        command("mver", "バージョン情報"),
        separator("sep001"),
        command("mend", "終了"),
    };
    // The tree is complete: pointers into it stay valid from here on.
    for (int g = 0; g < kGroupCount; ++g) {
        MenuNode& sub = root_.children[static_cast<std::size_t>(g)];
        for (int i = 0; i < static_cast<int>(sub.children.size()); ++i) {
            MenuNode& node = sub.children[static_cast<std::size_t>(i)];
            // The handlers hold this object's address and items_ holds addresses inside root_, so
            // the form must stay where it was built and no child may be added later.
            node.onClick = [this, g, i] { OptionClick(static_cast<Group>(g), i); };
            items_[static_cast<std::size_t>(g)].push_back(&node);
        }
    }
    // Both names must match the commands above, since the result of find is used without a test.
    root_.find("mver")->onClick = [this] { mver_Click(); };
    root_.find("mend")->onClick = [this] { mend_Click(); };
}

// Registers the form at its first use and again after an unload; QueryUnload is passed as its
// unload handler.
void MenuForm::EnsureLoaded() {
    if (!platform_.forms().isLoaded(kMenuFormName)) {
        platform_.forms().load(kMenuFormName, [this] { QueryUnload(); });
    }
}

platform::MenuNode& MenuForm::mpop() {
    EnsureLoaded();
    return root_;
}

// An index outside the group, -1 included, makes at() throw std::out_of_range.
MenuNode& MenuForm::item(Group group, int index) const {
    return *items_[static_cast<std::size_t>(group)].at(static_cast<std::size_t>(index));
}

// Adds a mark without clearing the others, so it suits a group in which nothing is checked yet.
// OptionClick is the one that moves a mark.
void MenuForm::Check(Group group, int index) {
    EnsureLoaded();
    item(group, index).checked = true;
}

bool MenuForm::Checked(Group group, int index) {
    EnsureLoaded();
    return item(group, index).checked;
}

// Does not load the form, which lets the const methods that the scene calls use it.
int MenuForm::selected(Group group) const {
    const auto& items = items_[static_cast<std::size_t>(group)];
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (items[i]->checked) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int MenuForm::SelectedIndex(Group group) {
    EnsureLoaded();
    return selected(group);
}

int MenuForm::SnowAmount() const {
    return selected(Group::SnowAmount);
}
int MenuForm::SnowStrength() const {
    return selected(Group::SnowStrength);
}

// Relies on the values of EffectMode being the item indexes of the effect submenu.
bool MenuForm::IsEffect(scene::EffectMode mode) const {
    return item(Group::Effect, static_cast<int>(mode)).checked;
}

// Clearing the whole group first keeps exactly one item checked. Picking the item that is already
// checked still counts as a choice and calls the hook.
void MenuForm::OptionClick(Group group, int index) {
    for (MenuNode* node : items_[static_cast<std::size_t>(group)]) {
        node->checked = false;
    }
    item(group, index).checked = true;
    hooks_.optionChosen();
}

void MenuForm::mver_Click() {
    // The version form counts as loaded only around the modal dialog.
    platform_.forms().load(kVersionFormName);
    platform_.showModalDialog(AboutDialogModel());
    platform_.forms().unload(kVersionFormName);
}

void MenuForm::mend_Click() {
    for (Group group : {Group::WindowType, Group::SnowAmount, Group::SnowStrength, Group::Effect}) {
        // The cast picks the 16-bit ValueText; a plain int would be ambiguous between that and the
        // float one. The third window type is written as " 2".
        const auto index = static_cast<std::int16_t>(SelectedIndex(group));
        WriteSetting(settings_, kSection, Info(group).key, ValueText(index));
    }
    WriteSetting(settings_, kSection, "XPOS", ValueText(hooks_.left()));
    WriteSetting(settings_, kSection, "YPOS", ValueText(hooks_.top()));
    // Everything is written before this point because unloading leads to QueryUnload, which ends
    // the process itself.
    platform_.forms().unload(kMenuFormName);
    platform_.endProcess(0);
}

void MenuForm::QueryUnload() {
    // This form's own name is passed as the one to leave out, since it is already being unloaded.
    shapes::UnloadOtherForms(platform_, kMenuFormName);
    platform_.endProcess(0);
}

}  // namespace velmora::app
