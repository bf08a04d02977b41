// The running program's answers to the model code: message boxes, file and folder
// choosers. Calls from worker threads are carried to the GUI thread and wait there.
#pragma once

#include "platform/MessageSink.h"
#include "platform/PromptSink.h"

namespace platform {

class GuiMessageSink : public MessageSink {
public:
    int show(const std::string& text, Buttons buttons = Buttons::Ok, Icon icon = Icon::None) override;
};

class GuiPromptSink : public PromptSink {
public:
    std::string openFile(const std::string& title, const std::vector<Filter>& filters) override;
    std::string saveFile(const std::string& title, const std::vector<Filter>& filters,
                         const std::string& defaultExtension) override;
    std::vector<std::string> openFiles(const std::string& title, const std::vector<Filter>& filters) override;
    std::string chooseFolder(const std::string& title) override;
};

// Qt's form of the filters: "Desc (*.a *.A *.b *.B)", one per line.
std::string qtFilterString(const std::vector<Filter>& filters);

}  // namespace platform
