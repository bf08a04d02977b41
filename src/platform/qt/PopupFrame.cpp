/*
 * Turns the Qt window's close and resize events into calls on the owner's callbacks, and hides the
 * window on close when no callback is set.
 */
#include "platform/qt/PopupFrame.h"

#include <QCloseEvent>
#include <QWidget>

namespace platform {

struct PopupFrame::Private {
    PopupFrame* owner = nullptr;
};

namespace {

class PopupWidget : public QWidget {
public:
    PopupWidget(QWidget* owner, PopupFrame::Private* d) : QWidget(owner, Qt::Window), d_(d)
    {
        setAttribute(Qt::WA_OpaquePaintEvent);
    }

protected:
    void closeEvent(QCloseEvent* e) override
    {
        // Ignoring the event keeps Qt from hiding the window, so the callback alone decides.
        e->ignore();
        if (d_->owner->onCloseRequest)
            d_->owner->onCloseRequest();
        else
            hide();
    }
    void resizeEvent(QResizeEvent*) override
    {
        if (d_->owner->onSize)
            d_->owner->onSize();
    }

private:
    PopupFrame::Private* d_;
};

}  // namespace

PopupFrame::PopupFrame(Window* owner) : Window(nullptr), d_(std::make_unique<Private>())
{
    d_->owner = this;
    QWidget* ownerWidget = owner && owner->widget() ? owner->widget()->window() : nullptr;
    adopt(new PopupWidget(ownerWidget, d_.get()));
}

PopupFrame::~PopupFrame()
{
    // The widget holds a raw pointer to d_, so it must go before the members do.
    destroyWidget();
}

void PopupFrame::requestClose()
{
    if (QWidget* w = widget())
        w->close();
}

}  // namespace platform
