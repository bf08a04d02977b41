/*
 * Shows message boxes and file choosers for model code that may call from a thread other than the
 * GUI thread. Every box or dialog is built, run and read inside a lambda given to runOnGuiAndWait,
 * which writes its result through a reference to a local of the waiting caller. The four choosers
 * share one dialog routine and differ in file mode, accept mode, filters and extension. A
 * cancelled choice comes back as an empty string or an empty vector.
 */
#include "platform/qt/GuiSinks.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

#include "platform/qt/Application.h"
#include "platform/qt/QtSupport.h"

namespace platform {

namespace {

// A modal dialog goes first, so that a box opened from it is its child and stays above it; with no
// active window either, the result is null and the box has no parent.
QWidget* activeParent()
{
    if (QWidget* w = QApplication::activeModalWidget())
        return w;
    return QApplication::activeWindow();
}

}  // namespace

int GuiMessageSink::show(const std::string& text, Buttons buttons, Icon icon)
{
    // Each way out of the switch on box.exec() assigns the answer, so this first value is returned
    // only if the lambda does not run.
    int answer = firstButtonAnswer(buttons);
    runOnGuiAndWait([&] {
        QMessageBox box(activeParent());
        box.setWindowTitle(QStringLiteral("Lumeros2"));
        box.setText(qt::toQ(text));
        switch (icon) {
        case Icon::Information: box.setIcon(QMessageBox::Information); break;
        case Icon::Warning: box.setIcon(QMessageBox::Warning); break;
        case Icon::Error: box.setIcon(QMessageBox::Critical); break;
        case Icon::Question: box.setIcon(QMessageBox::Question); break;
        case Icon::None: break;
        }
        switch (buttons) {
        case Buttons::Ok: box.setStandardButtons(QMessageBox::Ok); break;
        case Buttons::OkCancel: box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel); break;
        case Buttons::YesNo: box.setStandardButtons(QMessageBox::Yes | QMessageBox::No); break;
        case Buttons::YesNoCancel:
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
            break;
        }
        switch (box.exec()) {
        case QMessageBox::Ok: answer = kAnswerOk; break;
        case QMessageBox::Cancel: answer = kAnswerCancel; break;
        case QMessageBox::Yes: answer = kAnswerYes; break;
        case QMessageBox::No: answer = kAnswerNo; break;
        // A box without a Cancel button must not answer cancel to a caller that asked yes or no,
        // so any other result counts as No there.
        default: answer = buttons == Buttons::YesNo ? kAnswerNo : kAnswerCancel; break;
        }
    });
    return answer;
}

// A pattern list already at the end of the description is replaced by the real one: "Wave (*.wav)"
// with the pattern "*.wav" gives "Wave (*.wav *.WAV)".
std::string qtFilterString(const std::vector<Filter>& filters)
{
    QStringList lines;
    for (const Filter& f : filters) {
        QString description = qt::toQ(f.description).trimmed();
        const int open = description.lastIndexOf('(');
        // With open > 0, a description that is nothing but a parenthesis is kept, since cutting it
        // would leave no text.
        if (open > 0 && description.endsWith(')'))
            description = description.left(open).trimmed();
        QStringList patterns;
        for (const std::string& p : f.patterns) {
            const QString q = qt::toQ(p);
            patterns << q;
            if (q.toUpper() != q)
                patterns << q.toUpper();  // extensions are read without regard to case
        }
        lines << description + " (" + patterns.join(' ') + ")";
    }
    return qt::fromQ(lines.join(";;"));
}

namespace {

// Runs one dialog and returns the chosen paths; out stays empty unless the dialog is accepted.
std::vector<std::string> runFileDialog(const std::string& title, const std::vector<Filter>& filters,
                                       QFileDialog::FileMode mode, bool save, const std::string& extension)
{
    std::vector<std::string> out;
    runOnGuiAndWait([&] {
        QFileDialog dialog(activeParent(), qt::toQ(title));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // A save dialog asks before it replaces an existing file (with the default extension added).
        dialog.setOption(QFileDialog::ReadOnly, false);
        dialog.setFileMode(mode);
        dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
        if (mode == QFileDialog::Directory)
            dialog.setOption(QFileDialog::ShowDirsOnly);
        else if (!filters.empty())
            dialog.setNameFilter(qt::toQ(qtFilterString(filters)));
        // Qt adds this suffix only to a typed name that has none.
        if (!extension.empty())
            dialog.setDefaultSuffix(qt::toQ(extension));
        if (dialog.exec() == QDialog::Accepted)
            for (const QString& f : dialog.selectedFiles())
                out.push_back(qt::fromQ(f));
    });
    return out;
}

}  // namespace

std::string GuiPromptSink::openFile(const std::string& title, const std::vector<Filter>& filters)
{
    auto files = runFileDialog(title, filters, QFileDialog::ExistingFile, false, {});
    return files.empty() ? std::string() : files.front();
}

// AnyFile lets the user name a file that does not exist yet.
std::string GuiPromptSink::saveFile(const std::string& title, const std::vector<Filter>& filters,
                                    const std::string& defaultExtension)
{
    auto files = runFileDialog(title, filters, QFileDialog::AnyFile, true, defaultExtension);
    return files.empty() ? std::string() : files.front();
}

std::vector<std::string> GuiPromptSink::openFiles(const std::string& title, const std::vector<Filter>& filters)
{
    return runFileDialog(title, filters, QFileDialog::ExistingFiles, false, {});
}

std::string GuiPromptSink::chooseFolder(const std::string& title)
{
    auto files = runFileDialog(title, {}, QFileDialog::Directory, false, {});
    return files.empty() ? std::string() : files.front();
}

}  // namespace platform
