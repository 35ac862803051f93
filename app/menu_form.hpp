// frmMenu: the hidden form that owns the popup menu. Its four radio groups are the only store
// of the choices; the two commands open the About dialog and save and end.
#pragma once

#include <array>
#include <functional>
#include <string>

#include "app/settings_file.hpp"
#include "platform/platform.hpp"
#include "scene/snow_scene.hpp"

namespace velmora::app {

enum class Group : int { WindowType = 0, SnowAmount = 1, SnowStrength = 2, Effect = 3 };
// The option groups, which are also the menu's first submenus, in this order.
constexpr int kGroupCount = 4;

constexpr const char* kMenuFormName = "frmMenu";

struct GroupInfo {
    const char* arrayName;  // mW, sc, mp, mE
    const char* key;        // the settings key
    int itemCount;
    int firstStartDefault;
};
const GroupInfo& Info(Group group);

class MenuForm : public scene::SettingsReader {
  public:
    struct Hooks {
        std::function<void()> optionChosen;  // sets mC of the main window
        std::function<float()> left;         // the main window's Left and Top
        std::function<float()> top;
    };

    MenuForm(platform::Platform& platform, SettingsFile& settings, Hooks hooks);

    // mpop; the first access loads the form.
    platform::MenuNode& mpop();

    void Check(Group group, int index);
    bool Checked(Group group, int index);
    // The index of the first checked item, going from 0 up; -1 while none is checked.
    int SelectedIndex(Group group);

    // --- scene::SettingsReader
    int SnowAmount() const override;
    int SnowStrength() const override;
    bool IsEffect(scene::EffectMode mode) const override;

    // The handlers, as the menu's items call them.
    void OptionClick(Group group, int index);
    void mver_Click();
    void mend_Click();
    void QueryUnload();

  private:
    void EnsureLoaded();
    platform::MenuNode& item(Group group, int index) const;
    int selected(Group group) const;

    platform::Platform& platform_;
    SettingsFile& settings_;
    Hooks hooks_;
    platform::MenuNode root_;
    std::array<std::vector<platform::MenuNode*>, kGroupCount> items_;
};

}  // namespace velmora::app
