#pragma once
// The scan screen: the profile photo, a text field in a scroll view that moves
// out of the keyboard's way, and a next button that stores a sample record in
// the local result store and opens the measurement screen. It asks for
// location authorisation, follows the position while use is allowed, and
// reports the authorisation's state (alerts for the refusing ones).

#include <memory>
#include <vector>

#include "breathward/BaseViewController.h"
#include "platform/core/NotificationCenter.h"
#include "platform/location/LocationManager.h"
#include "platform/ui/Button.h"
#include "platform/ui/ImageView.h"
#include "platform/ui/ScrollView.h"
#include "platform/ui/TextField.h"

namespace breathward {

class ScanViewController : public BaseViewController {
public:
    static constexpr double kFaceCornerRadius = 75;
    // Room kept between the text field and the keyboard.
    static constexpr double kKeyboardMargin = 120.0;
    // Metres the position must move before the next one is reported.
    static constexpr double kDistanceFilter = 10;

    ~ScanViewController() override;

    // Made when the view loads; lives as long as the screen.
    std::shared_ptr<platform::LocationManager> locationManager;

    // Outlets.
    std::shared_ptr<platform::ui::ImageView> ivFace;
    std::shared_ptr<platform::ui::Button> buttonNext;
    std::shared_ptr<platform::ui::TextField> textField;
    std::shared_ptr<platform::ui::ScrollView> scrollView;

    bool prefersStatusBarHidden() const override { return true; }

    // Asks for when-in-use authorisation, and starts the position updates only
    // when use is already allowed while in use.
    virtual void setupLocationManager();
    // Stores the sample record, then pushes the measurement screen.
    virtual void saveSampleResultAndOpenCamera();

    // The next button's action.
    void onButtonNext();

    // The keyboard notifications while the screen shows.
    void keyboardWillBeShown(const platform::Notification& notification);
    void keyboardWillBeHidden(const platform::Notification& notification);

    // The text field's delegate.
    void textFieldDidBeginEditing(platform::ui::TextField& field);
    bool textFieldShouldReturn(platform::ui::TextField& field);

    // The location manager's delegate.
    void didUpdateLocations(const std::vector<platform::Location>& locations);
    void didChangeAuthorization(platform::LocationAuthorizationStatus status);

protected:
    void viewDidLoad() override;
    void viewWillAppear(bool animated) override;
    void viewWillDisappear(bool animated) override;

private:
    void loadProfilePhoto();
    void addKeyboardObservers();
    void removeKeyboardObservers();
    void showErrorAlert(const std::string& message);
};

// The storyboard's "Scan" scene: the profile photo (the "Profile" image until
// one is kept), the text field and the next button in a scroll view.
std::shared_ptr<ScanViewController> makeScanScene();

}  // namespace breathward
