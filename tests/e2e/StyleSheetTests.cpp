// The GTK port's one style sheet: a class per look, shared by the widgets that have it, and
// the sheet parsed again only for a look that is new.

#include <gtest/gtest.h>

#include "platform/gtk/StyleSheet.h"
#include "tests/e2e/GtkTestSupport.h"

namespace {

using platform::gtk::StyleSheet;

// GTK 4.8 has no gtk_widget_get_color yet.
G_GNUC_BEGIN_IGNORE_DEPRECATIONS
GdkRGBA colorOf(GtkWidget* widget) {
    GdkRGBA color;
    gtk_style_context_get_color(gtk_widget_get_style_context(widget), &color);
    return color;
}
G_GNUC_END_IGNORE_DEPRECATIONS

// The one class of ours that the widget has.
std::string lookOf(GtkWidget* widget) {
    std::string found;
    char** classes = gtk_widget_get_css_classes(widget);
    for (char** name = classes; *name; ++name) {
        if (std::string(*name).rfind("bw-look-", 0) == 0) found = *name;
    }
    g_strfreev(classes);
    return found;
}

class StyleSheetTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(bwtest::openDisplay()) << "no display: run under xvfb-run";
    }
    void TearDown() override {
        if (window_) gtk_window_destroy(GTK_WINDOW(window_));
    }
    // A label in a window, where style changes reach it; the test holds a reference to it
    // and takes it out of the window by letting it go.
    GtkWidget* label() {
        if (!window_) {
            window_ = gtk_window_new();
            box_ = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
            gtk_window_set_child(GTK_WINDOW(window_), box_);
        }
        GtkWidget* made = gtk_label_new("text");
        gtk_box_append(GTK_BOX(box_), made);
        return made;
    }
    void letGo(GtkWidget* label) { gtk_box_remove(GTK_BOX(box_), label); }

private:
    GtkWidget* window_ = nullptr;
    GtkWidget* box_ = nullptr;
};

constexpr const char* kRed = "&{color:rgb(255,0,0);}";
constexpr const char* kBlue = "&{color:rgb(0,0,255);}";

TEST_F(StyleSheetTest, WidgetsOfOneLookShareItsClassAndOnlyANewLookParsesTheSheet) {
    StyleSheet sheet("label { font-size: 12px; }");
    GtkWidget* first = label();
    GtkWidget* second = label();
    const int loads = sheet.loadCount();

    sheet.setStyle(first, kRed);
    sheet.setStyle(second, kRed);
    sheet.setStyle(first, kRed);  // the same look again, as for a label's new text
    EXPECT_EQ(sheet.loadCount(), loads + 1);
    EXPECT_EQ(sheet.lookCount(), 1u);
    EXPECT_FALSE(lookOf(first).empty());
    EXPECT_EQ(lookOf(first), lookOf(second));
    EXPECT_FLOAT_EQ(colorOf(first).red, 1);
    EXPECT_FLOAT_EQ(colorOf(second).blue, 0);

    // Another look takes the old class off and shows at once.
    const std::string red = lookOf(second);
    sheet.setStyle(second, kBlue);
    EXPECT_NE(lookOf(second), red);
    EXPECT_FALSE(gtk_widget_has_css_class(second, red.c_str()));
    EXPECT_FLOAT_EQ(colorOf(second).blue, 1);
    EXPECT_FLOAT_EQ(colorOf(first).red, 1);
    EXPECT_EQ(sheet.lookCount(), 2u);

    letGo(first);
    letGo(second);
    EXPECT_EQ(sheet.lookCount(), 0u);
}

TEST_F(StyleSheetTest, ALookWithoutWidgetsLeavesTheSheetAtItsNextLoad) {
    StyleSheet sheet("");
    GtkWidget* first = label();
    GtkWidget* second = label();
    sheet.setStyle(first, kRed);
    sheet.setStyle(second, kBlue);
    const std::string red = lookOf(first);
    letGo(first);
    EXPECT_EQ(sheet.lookCount(), 1u);

    // The next new look loads the sheet without the red one's rules.
    GtkWidget* green = label();
    sheet.setStyle(green, "&{color:rgb(0,255,0);}");
    GtkWidget* stale = label();
    gtk_widget_add_css_class(stale, red.c_str());
    EXPECT_LT(colorOf(stale).red, 1);
    EXPECT_FLOAT_EQ(colorOf(second).blue, 1);

    // Red again is a new look, loaded again.
    GtkWidget* later = label();
    const int loads = sheet.loadCount();
    sheet.setStyle(later, kRed);
    EXPECT_EQ(sheet.loadCount(), loads + 1);
    EXPECT_FLOAT_EQ(colorOf(later).red, 1);

    for (GtkWidget* widget : {second, green, stale, later}) letGo(widget);
    EXPECT_EQ(sheet.lookCount(), 0u);
}

}  // namespace
