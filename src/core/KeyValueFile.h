// Binds the caller's variables to the lines "keyword = value" of a small text
// configuration file (the singer database's "singer.inf" is one). The caller registers
// each variable once; the object borrows the variables, which must outlive it.
// Problems are reported on the standard error stream and summed up in the flags.
#pragma once

#include <string>
#include <vector>

class CKeyValueFile {
public:
    // Each Add stores the default into the variable at once.
    void AddBool(const char* name, int* var, int defaultValue); // 0 or 1
    void AddInt(const char* name, int* var, int defaultValue);
    void AddFloat(const char* name, float* var, float defaultValue);
    // A null default gives the empty string.
    void AddString(const char* name, std::string* var, const char* defaultValue);

    // Assigns every line of the file to the variable of its keyword. The error flag is
    // set when the file cannot be opened or a keyword is not registered.
    void Read(const char* path);
    // Writes every entry in registration order, complete, under a new name first and then
    // renamed over path. The error flag is set when that fails.
    void Write(const char* path);
    // The text Write puts in the file.
    std::string Format() const;

    // Gives value to the first entry named keyword (case-sensitive); sets the found flag
    // when one matched.
    void Assign(const char* keyword, const char* value);
    // "0"/"false" give 0, "1"/"true" give 1; any other text leaves var and sets bit 0 of
    // the format-error flags.
    void ParseBool(const char* value, int* var);

    int GetError() const { return error_; }
    int GetFormatErrors() const { return formatErrors_; } // never cleared
    int GetFound() const { return found_; }

private:
    enum class Type { Bool, String, Int, Float };
    struct Entry {
        std::string keyword;
        void* var; // int*, std::string*, int* or float* by type
        Type type;
    };

    void add(const char* name, void* var, Type type);

    std::vector<Entry> entries_;
    int found_ = 0;
    int formatErrors_ = 0;
    int error_ = 0;
};
