// Push buttons and labels whose text is cut with an ellipsis when their box is too narrow for it,
// the whole text then being their tool tip; a label's "&" marks an underlined mnemonic letter.
// Qt half only.
#pragma once

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QString>

#include <string>
#include <vector>

namespace platform::qt {

// The text without its mnemonic marks ("&&" stays one "&").
QString withoutMnemonics(const QString& text);

class ElidingButton : public QPushButton {
public:
    ElidingButton(const QString& text, QWidget* parent);
    void setFullText(const QString& text);
    const QString& fullText() const { return full_; }
    // The width at which the whole text shows; is it shown cut now?
    int widthForText() const;
    bool isCut() const;

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    // The room the text has in a button of that width.
    int roomAt(int width) const;
    void fit();
    QString full_;
};

// Keeps its whole text (QLabel::text) and draws what fits.
class ElidingLabel : public QLabel {
public:
    ElidingLabel(const QString& text, QWidget* parent);
    bool isCut() const { return shown() != text(); }

protected:
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;

private:
    // The text as drawn in the label's width, marks kept.
    QString shown() const;
    void updateTip();
};

// The whole texts of the eliding labels, buttons and lists among the widget's children shown cut.
std::vector<std::string> cutTexts(const QWidget& window);

// A drop-down list whose current text, when its box is too narrow, is cut with an ellipsis and
// shown whole as the tool tip.
class ElidingCombo : public QComboBox {
public:
    explicit ElidingCombo(QWidget* parent) : QComboBox(parent) {}
    // The width at which every entry shows whole; is the current one shown cut now?
    int widthForEntries() const;
    bool isCut() const;

protected:
    void paintEvent(QPaintEvent* e) override;

private:
    // The room the current text has in a box of that width.
    int roomAt(int width) const;
};

}  // namespace platform::qt
