// One record of a singer definition table (CChartDB): a kind and an id as key, two small
// numbers and up to three texts. The table owns its entries; an entry owns its texts.
#pragma once

#include <optional>
#include <string>

class CChartEntry {
public:
    CChartEntry() = default;
    virtual ~CChartEntry() = default;

    void SetKind(int kind) { kind_ = static_cast<unsigned char>(kind); }
    void SetId(int id) { id_ = static_cast<unsigned char>(id); }
    void SetValueA(int value) { valueA_ = static_cast<unsigned char>(value); }
    void SetValueB(int value) { valueB_ = static_cast<unsigned char>(value); }
    int GetKind() const { return kind_; }
    // Ids are kept unsigned, so every id from 0 to 255 can be found again.
    int GetId() const { return id_; }
    int GetValueA() const { return valueA_; }
    int GetValueB() const { return valueB_; }

    // Replace a text by a copy of `text`; null leaves no text. Return 0.
    int SetText1(const char* text);
    int SetText2(const char* text);
    int SetText3(const char* text);
    // Copy a text into `out` (empty when there is none); 1 for a null out or a text
    // longer than 255 characters, else 0.
    int GetText1(std::string* out) const;
    int GetText2(std::string* out) const;
    int GetText3(std::string* out) const;

    int SetAll(int kind, int id, int valueA, int valueB, const char* text1, const char* text2, const char* text3);
    // Copies every field; 1 for a null destination.
    int CopyTo(CChartEntry* dest) const;

private:
    unsigned char kind_ = 0;
    unsigned char id_ = 0;
    unsigned char valueA_ = 0;
    unsigned char valueB_ = 0;
    std::optional<std::string> text1_, text2_, text3_;
};
