/*
 * Stores an entry's texts as optional strings and hands out copies of them, with one pair of
 * helpers doing the work for all three texts.
 */
#include "core/ChartEntry.h"

namespace {

constexpr std::size_t kMaxTextLength = 255;

void SetText(std::optional<std::string>& field, const char* text)
{
    if (text)
        field = text;
    else
        field.reset();
}

int GetText(const std::optional<std::string>& field, std::string* out)
{
    if (!out)
        return 1;
    out->clear();
    // A missing text counts as success, so the caller sees the same result as for an empty one.
    if (!field)
        return 0;
    // Length is checked here and not when storing: a text of 256 characters is kept whole, but
    // reading it gives 1 and an empty out.
    if (field->size() > kMaxTextLength)
        return 1;
    *out = *field;
    return 0;
}

} // namespace

int CChartEntry::SetText1(const char* text)
{
    SetText(text1_, text);
    return 0;
}

int CChartEntry::SetText2(const char* text)
{
    SetText(text2_, text);
    return 0;
}

int CChartEntry::SetText3(const char* text)
{
    SetText(text3_, text);
    return 0;
}

int CChartEntry::GetText1(std::string* out) const
{
    return GetText(text1_, out);
}

int CChartEntry::GetText2(std::string* out) const
{
    return GetText(text2_, out);
}

int CChartEntry::GetText3(std::string* out) const
{
    return GetText(text3_, out);
}

int CChartEntry::SetAll(int kind, int id, int valueA, int valueB, const char* text1, const char* text2,
                        const char* text3)
{
    // The four numbers are cut to one byte each, so 300 is stored as 44.
    SetKind(kind);
    SetId(id);
    SetValueA(valueA);
    SetValueB(valueB);
    SetText1(text1);
    SetText2(text2);
    SetText3(text3);
    return 0;
}

int CChartEntry::CopyTo(CChartEntry* dest) const
{
    if (!dest)
        return 1;
    *dest = *this;
    return 0;
}
