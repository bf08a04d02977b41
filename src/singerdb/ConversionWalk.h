// The walk and the progress that the singer-database conversion jobs share: the categories of a kind list
// in child order, in each the units by id from 0 below the dictionary's unit count (a unit whose id is not
// below it is never visited), and their PhUs in child order; the PhUs of a unit whose file cannot be opened
// are skipped with a message and the walk goes on. The walk opens the one-bar progress on
// construction (range 0..1, the total being the categories of the kinds it counts), advances it after each
// category and closes it when destroyed. It borrows the database.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

class CPhU;
class CSingerDB;
class CSynthesisParams;
class CTemplateCategory;
class CTemplateUnit;

class CConversionWalk {
public:
    // A visit returns false to stop the walk.
    using Visit = std::function<bool(CTemplateCategory& category, CTemplateUnit& unit, CPhU& phu)>;

    CConversionWalk(CSingerDB* db, const char* caption, std::initializer_list<int> countedKinds);
    // With an explicit total of steps.
    CConversionWalk(CSingerDB* db, const char* caption, int total);
    ~CConversionWalk();
    CConversionWalk(const CConversionWalk&) = delete;
    CConversionWalk& operator=(const CConversionWalk&) = delete;

    // Walks the list of one kind (CVoiceDB::Kind). False when a visit stopped it.
    bool Walk(int kind, const Visit& visit);
    // One more step of the bar: done / total (nothing with a total of 0).
    void Advance();
    int CategoryCount(int kind) const;
    // Whether the phoneme (its low byte as a signed index) is voiced in the database's dictionary; an index
    // outside the dictionary counts as voiced.
    static bool IsVoiced(const CSingerDB* db, int phoneme);
    // The settings the jobs measure residual edge levels with: sound output only, at rate, type 2, no file,
    // no impulse response.
    static std::unique_ptr<CSynthesisParams> EdgeSettings(float rate);

    // Whether the file holding the unit's PhUs can be opened (true for a unit never stored); when it cannot,
    // says so, naming the file and how many PhUs are skipped.
    static bool StorageReadable(CTemplateUnit& unit);

private:

    CSingerDB* db_;
    int total_ = 0;
    int done_ = 0;
};
