// The running program's save dialog, driven as a user would: choosing an existing file asks before it
// is replaced (the name with the default extension added as well), No keeps the dialog open, a new
// name is taken at once.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include "platform/qt/GuiSinks.h"
#include "platform/qt/Harness.h"
#include "support/TempDir.h"

namespace {

// Acts on the modal widgets as they come up, one step each, in order.
class ModalDriver {
public:
    // A step acts on the modal widget when it is the widget of its kind.
    struct Step {
        std::function<bool(QWidget*)> matches;
        std::function<void(QWidget*)> act; // may open a nested modal loop
    };

    explicit ModalDriver(std::vector<Step> steps) : steps_(std::move(steps))
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            QWidget* w = QApplication::activeModalWidget();
            if (!w || !w->isVisible())
                return;
            if (++ticks_ > 1000) { // ten seconds: close whatever is open
                if (auto* dialog = qobject_cast<QDialog*>(w))
                    dialog->reject();
                return;
            }
            // The act runs from a timer of its own: a nested modal loop does not fire the timer
            // whose handler opened it.
            if (next_ < steps_.size() && steps_[next_].matches(w))
                QTimer::singleShot(0, [act = steps_[next_++].act, w] { act(w); });
        });
        timer_.start(10);
    }
    bool Done() const { return next_ == steps_.size(); }

private:
    std::vector<Step> steps_;
    std::size_t next_ = 0;
    int ticks_ = 0;
    QTimer timer_;
};

bool IsFileDialog(QWidget* w)
{
    return qobject_cast<QFileDialog*>(w) != nullptr;
}

// Types a name into the file dialog's name field and presses Save.
ModalDriver::Step TypeAndSave(const std::string& folder, const std::string& name)
{
    return {IsFileDialog, [folder, name](QWidget* w) {
                auto* dialog = qobject_cast<QFileDialog*>(w);
                dialog->setDirectory(QString::fromStdString(folder));
                auto* field = dialog->findChild<QLineEdit*>("fileNameEdit");
                ASSERT_NE(field, nullptr);
                field->setText(QString::fromStdString(name));
                static_cast<QDialog*>(dialog)->accept(); // the Save button
            }};
}

} // namespace

TEST(GuiPromptSink, SavingOverAnExistingFileAsksFirst)
{
    platform::testing::Harness h;
    testsupport::TempDir dir;
    const std::string existing = dir.file("voice.wav");
    testsupport::writeFileBytes(existing, "RIFF");
    struct Case {
        const char* name;
        std::string typed, extension;
        int answer; // QMessageBox::Yes, No, or 0 when no question is expected
        std::string chosen;
    } cases[] = {
        {"existing file, No", "voice.wav", "", QMessageBox::No, ""},
        {"existing file, Yes", "voice.wav", "", QMessageBox::Yes, existing},
        {"the default extension makes it an existing file", "voice", "wav", QMessageBox::Yes, existing},
        {"a new name", "new.wav", "", 0, dir.file("new.wav")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string question;
        std::vector<ModalDriver::Step> steps{TypeAndSave(dir.path().string(), c.typed)};
        if (c.answer != 0)
            steps.push_back({[](QWidget* w) { return qobject_cast<QMessageBox*>(w) != nullptr; },
                             [&question, &c](QWidget* w) {
                                 auto* box = qobject_cast<QMessageBox*>(w);
                                 question = box->text().toStdString();
                                 box->button(static_cast<QMessageBox::StandardButton>(c.answer))->click();
                             }});
        if (c.answer == QMessageBox::No) // the dialog stays open: cancel it
            steps.push_back({IsFileDialog, [](QWidget* w) { qobject_cast<QFileDialog*>(w)->reject(); }});
        ModalDriver driver(steps);
        platform::GuiPromptSink sink;
        const std::string chosen = sink.saveFile("Save analysis parameters file", {}, c.extension);
        EXPECT_EQ(chosen, c.chosen);
        EXPECT_TRUE(driver.Done());
        if (c.answer != 0)
            EXPECT_EQ(question, "voice.wav already exists.\nDo you want to replace it?");
        else
            EXPECT_EQ(question, "");
    }
    EXPECT_EQ(testsupport::readFileBytes(existing), "RIFF");
}
