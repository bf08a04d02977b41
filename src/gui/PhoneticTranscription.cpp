/*
 * Turns typed text into unit codes in two stages. The parser walks lines and then names, stops at
 * the first error and reports it in the result without showing anything; AcceptTranscription turns
 * that result into a message and a yes or no. On an error the unit list is emptied, so no partial
 * transcription gets out.
 */
#include "gui/PhoneticTranscription.h"

#include <algorithm>

#include "platform/MessageSink.h"
#include "recognition/PhoneticDictionary.h"

namespace gui {

TranscriptionResult ParsePhoneticTranscription(std::string_view text, const CPhoneticDictionary& dictionary)
{
    TranscriptionResult result;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        // On a last line without a newline, end is npos and substr takes all that remains.
        std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        // The '\r' test catches empty lines of text with CRLF endings. Only the first character
        // counts, so a '/' after a blank does not start a comment.
        if (line.empty() || line[0] == '\r' || line[0] == '/')
            continue;
        std::size_t at = 0;
        while (at < line.size()) {
            const std::size_t from = line.find_first_not_of(" \t\r", at);
            if (from == std::string_view::npos)
                break;
            const std::size_t to = std::min(line.find_first_of(" \t\r", from), line.size());
            const std::string name(line.substr(from, to - from));
            at = to;
            const unsigned char unit = dictionary.FindUnit(name.c_str());
            if (unit == 255 || !dictionary.IsUnitNamed(unit, name.c_str())) {
                result.status = TranscriptionResult::kUnknownUnit;
                result.badToken = name;
                result.units.clear();
                return result;
            }
            // Tested before the push: the 1000th unit is stored and the 1001st fails.
            if (result.units.size() >= TranscriptionResult::kMaxUnits) {
                result.status = TranscriptionResult::kTooLong;
                result.units.clear();
                return result;
            }
            result.units.push_back(unit);
        }
    }
    return result;
}

bool AcceptTranscription(const TranscriptionResult& parsed, const std::string& source)
{
    if (parsed.status == TranscriptionResult::kUnknownUnit) {
        platform::messages().show("Phonetic unit (" + parsed.badToken + ") not found in the dictionary" +
                                  (source.empty() ? "" : " " + source));
        return false;
    }
    if (parsed.status == TranscriptionResult::kTooLong) {
        platform::messages().show("The transcription holds more than 1000 phonetic units.");
        return false;
    }
    // Text holding only comments or blanks parses as kOk with no units, so it is caught here.
    if (parsed.units.empty()) {
        platform::messages().show("Not found any phonetic unit in the transcription");
        return false;
    }
    return true;
}

} // namespace gui
