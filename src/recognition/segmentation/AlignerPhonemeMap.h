// Converts transcription phonemes to the phone symbols of an external aligner: table 0 Japanese
// (Julius), 2 English (Sphinx2), 3 Catalan (Julius); any other table gives empty symbols.
#pragma once

#include <string>
#include <vector>

class CAlignerPhonemeMap {
public:
    static constexpr int kJapanese = 0;
    static constexpr int kEnglish = 2;
    static constexpr int kCatalan = 3;

    void SetTable(int table) { table_ = table; }
    int GetTable() const { return table_; }
    // One symbol per phoneme (empty without a rule); splits (may be null) gets 1 where the English table
    // made two phones of the phoneme.
    void Convert(const std::vector<std::string>& phonemes, std::vector<std::string>* symbols,
                 std::vector<int>* splits) const;

private:
    int table_ = -1;
};
