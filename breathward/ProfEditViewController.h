#pragma once
// The native profile editor: employee number, name and sex under the kept
// profile photo, stored under "ProfileSetting" as a short record of their own
// that replaces the registration page's profile. Its photo button opens the
// measurement screen for the caller "prof".

#include <memory>
#include <optional>

#include "breathward/BaseViewController.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/SegmentedControl.h"
#include "platform/ui/TextField.h"

namespace breathward {

class ProfEditViewController : public BaseViewController {
public:
    // Outlets.
    std::shared_ptr<platform::ui::View> vwContent;
    std::shared_ptr<platform::ui::View> vwHeader;
    std::shared_ptr<platform::ui::ScrollView> scrollView;
    // Segment 0 "male", segment 1 "female"; may have no selection.
    std::shared_ptr<platform::ui::SegmentedControl> segSex;
    std::shared_ptr<platform::ui::ImageView> ivFace;
    std::shared_ptr<platform::ui::Button> buttonSave;
    std::shared_ptr<platform::ui::Button> buttonPhoto;
    std::shared_ptr<platform::ui::TextField> textfieldEmployeeNumber;
    std::shared_ptr<platform::ui::TextField> textFieldName;

    bool isCancelButton = true;
    // The main screen's size, taken when the view loads.
    std::optional<double> screenHeight;
    std::optional<double> screenWidth;

    void onButtonSave() { saveProfile(); }
    void onButtonPhoto() { showCamera(); }
    void closeVW();

    void saveProfile();
    // The measurement screen ("Camera"), pushed for the caller "prof".
    void showCamera();
    // The fields from the stored record.
    void loadProfile();

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;

private:
    void showErrorAlert(const std::string& message, std::function<void()> then = {});
};

// The storyboard's "ProfEdit" scene: the form in a framed area under a header
// with the close button, in a scroll view.
std::shared_ptr<ProfEditViewController> makeProfEditScene();

// Presents the storyboard's "ProfEdit" over the screen, animated, in a
// navigation stack of its own: there its photo button can push the
// measurement screen, and its save and close buttons dismiss it. Pushed onto
// the pages' stack (whose bar is hidden) it could do neither.
void presentProfileEditor(platform::ui::ViewController& from);

}  // namespace breathward
