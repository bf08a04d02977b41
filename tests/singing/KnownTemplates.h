// A builder-made singer database whose templates have known lengths, for the tests of MIDI-driven note
// building.
#pragma once

#include <gtest/gtest.h>

#include "singerdb/VoiceDB.h"
#include "support/SyntheticSingerDB.h"

namespace singingtest {

inline testsupport::RegionSpec Frames(int n)
{
    testsupport::RegionSpec region;
    region.frames.resize(static_cast<size_t>(n), testsupport::FrameSpec{});
    return region;
}

// A database with units Sil (or SILENCE for the Japanese naming), a, e, o, m, s and the templates:
// articulations S->m 4+6, m->a 6+10, S->a 4+8, a->S 10+4, a->m 6+6, a->e 8+8 frames (selected region 1 of
// four); note attack "normal" on a 10 frames, release 8, note-to-note 12. "o" has no template.
class Templates {
public:
    explicit Templates(const char* silence, int language = CSingerDB::kSpanish)
        : db({{silence, 0, 1}, {"a", 0, 0}, {"e", 0, 0}, {"o", 0, 0}, {"m", 0, 0}, {"s", 0, 1}}, language)
    {
        Articulation(kSil, kM, 4, 6);
        Articulation(kM, kA, 6, 10);
        Articulation(kSil, kA, 4, 8);
        Articulation(kA, kSil, 10, 4);
        Articulation(kA, kM, 6, 6);
        Articulation(kA, kE, 8, 8);
        db.Add(CVoiceDB::kNoteAttack, "normal", kA, 0, {Frames(10)}, 0);
        db.Add(CVoiceDB::kNoteRelease, "normal", kA, 0, {Frames(8)}, 0);
        db.Add(CVoiceDB::kNoteToNote, "normal", kA, 0, {Frames(12)}, 0);
    }
    static constexpr int kSil = 0, kA = 1, kE = 2, kO = 3, kM = 4, kS = 5;
    testsupport::SyntheticSingerDB db;

private:
    void Articulation(int from, int to, int first, int second)
    {
        EXPECT_TRUE(
            db.Add(CVoiceDB::kArticulation, "", to, from, {Frames(2), Frames(first), Frames(second), Frames(2)}, 1));
    }
};

} // namespace singingtest
