/*
 * Checks the base services that the rest of the program calls through: messages, progress, random
 * numbers, the clock, waiting primitives, colours and rectangles, and the heap settings. The
 * message sink and the clock are process-wide, so a test that installs its own local object passes
 * null to the setter before that object dies. Tests that compare exact texts or event counts need
 * the default sinks to be empty when they start. The heap tests look at the real state of the
 * process through glibc counters and the kernel's map of its memory.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#if defined(__GLIBC__)
#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

#include "platform/Clock.h"
#include "platform/Geometry.h"
#include "platform/Heap.h"
#include "platform/MessageSink.h"
#include "platform/ProgressSink.h"
#include "platform/Random.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

using namespace platform;

TEST(MessageSink, RecordsAndAnswersFromScriptElseFirstButton)
{
    RecordingMessageSink& sink = defaultMessageSink();
    // A scripted answer is matched by the message text and used up by it. The other two messages
    // get their first button, Yes or Ok, and are listed as unscripted as well.
    sink.expect("Save changes?", kAnswerNo);
    EXPECT_EQ(messages().show("Save changes?", Buttons::YesNo), kAnswerNo);
    EXPECT_EQ(messages().show("Again?", Buttons::YesNo), kAnswerYes);
    EXPECT_EQ(messages().show("Done", Buttons::OkCancel), kAnswerOk);
    EXPECT_EQ(sink.texts(), (std::vector<std::string>{"Save changes?", "Again?", "Done"}));
    EXPECT_EQ(sink.unscripted(), (std::vector<std::string>{"Again?", "Done"}));
    EXPECT_TRUE(sink.unused().empty());
}

TEST(MessageSink, FormattedMessageIsCutAt1023Characters)
{
    std::string longText(2000, 'x');
    ShowFormattedMessage("wrong score file: %s\n", "a.txt");
    ShowFormattedMessage("%s", longText.c_str());
    auto texts = defaultMessageSink().texts();
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_EQ(texts[0], "wrong score file: a.txt\n");
    EXPECT_EQ(texts[1].size(), 1023u);
}

TEST(MessageSink, InstalledSinkReceivesMessages)
{
    RecordingMessageSink mine;
    setMessageSink(&mine);
    messages().show("to mine");
    // The global sink must let go of this local object before the object leaves scope.
    setMessageSink(nullptr);
    EXPECT_EQ(mine.texts().size(), 1u);
    EXPECT_TRUE(defaultMessageSink().texts().empty());
}

TEST(ProgressSink, RecordsBeginStepEnd)
{
    progress().begin("Analysis", 0, 100, 0, "frames", 1);
    progress().step(50, "half", 3);
    progress().end();
    auto events = defaultProgressSink().events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].title, "Analysis");
    // The third argument of begin returns as the maximum and the last one as the mode; the 50 and
    // 3 given to step return as value and second.
    EXPECT_EQ(events[0].maximum, 100);
    EXPECT_EQ(events[0].mode, 1);
    EXPECT_EQ(events[1].value, 50);
    EXPECT_EQ(events[1].second, 3);
    EXPECT_EQ(events[2].kind, RecordingProgressSink::Event::End);
}

TEST(Random, FifteenBitSequenceOfTheCLibrary)
{
    // The first values of the classic LCG from seed 1.
    csrand(1);
    // The generator multiplies its state by 214013, adds 2531011 and returns bits 16 to 30. From
    // seed 1 the state becomes 2745024, and 2745024 / 65536 cut to a whole number is 41.
    EXPECT_EQ(crand(), 41);
    EXPECT_EQ(crand(), 18467);
    EXPECT_EQ(crand(), 6334);
    csrand(1);
    EXPECT_EQ(crand(), 41);
    int maxSeen = 0;
    for (int i = 0; i < 100000; ++i)
        maxSeen = std::max(maxSeen, crand());
    EXPECT_LE(maxSeen, kCRandMax);
    // Fifteen bits reach 32767. The seed fixes the draws, so this bound gives the same result on
    // every run.
    EXPECT_GT(maxSeen, 32000);
}

TEST(Random, StatePerThreadStartsAtOne)
{
    csrand(77);
    crand();
    int first = -1;
    // A new thread still draws 41, the first value of seed 1, although this thread was seeded with
    // 77 and has drawn once: the state is neither shared nor inherited.
    Thread t([&] { first = crand(); });
    t.join();
    EXPECT_EQ(first, 41);
}

TEST(Clock, ManualClockAdvancesBySleeping)
{
    ManualClock manual;
    setClock(&manual);
    EXPECT_EQ(Clock::millis(), 0.0);
    sleepMs(250);
    EXPECT_EQ(Clock::millis(), 250.0);
    // 4294967296 is 2^32, so the 32-bit count keeps only the 5.
    manual.set(4294967296.0 + 5);
    EXPECT_EQ(Clock::ticks32(), 5u);  // wraps like the 32-bit tick count
    setClock(nullptr);
}

TEST(Sync, AutoEventReleasesOneWaitAndResets)
{
    Event e(Event::Reset::Auto);
    EXPECT_FALSE(e.wait(0));
    e.set();
    // A wait of 0 only polls. On an auto event the successful poll also clears the signal, which
    // is why the next one fails.
    EXPECT_TRUE(e.wait(0));
    EXPECT_FALSE(e.wait(0));
    Event m(Event::Reset::Manual, true);
    EXPECT_TRUE(m.wait(0));
    EXPECT_TRUE(m.wait(0));
    m.reset();
    EXPECT_FALSE(m.wait(0));
}

TEST(Sync, PulseWithoutWaiterIsLostPulseWithWaiterReleasesIt)
{
    Event e;
    e.pulse();
    EXPECT_FALSE(e.wait(0));

    std::atomic<bool> released{false};
    Thread waiter([&] { released = e.wait(5000); });
    while (!released) {
        // A pulse reaches only a thread that is already waiting, and this thread can't see when
        // the waiter gets there, so it pulses until the waiter reports its release.
        e.pulse();
        sleepMs(1);
    }
    waiter.join();
    EXPECT_TRUE(released);
}

TEST(Sync, DoneLatchKeepsItsSignal)
{
    DoneLatch latch;
    Thread t([&] { latch.signal(); });
    t.join();
    EXPECT_TRUE(latch.wait(0));
    // An endless wait returns here only because the latch keeps its signal after a successful
    // wait.
    EXPECT_TRUE(latch.wait(kInfinite));
    latch.rearm();
    EXPECT_FALSE(latch.wait(0));
}

TEST(Sync, EventGroupReportsWhichEventFired)
{
    Event a, b;
    EventGroup group({&a, &b});
    EXPECT_EQ(group.waitAny(0), -1);
    b.set();
    // The result is the index in the group's list, so b gives 1, and -1 means that the time ran
    // out. The wait takes b's signal with it.
    EXPECT_EQ(group.waitAny(100), 1);
    EXPECT_FALSE(b.isSet());
}

TEST(Sync, RecursiveLockCanBeTakenTwice)
{
    Mutex m;
    Lock outer(m);
    Lock inner(m);
    EXPECT_TRUE(inner.isLocked());
    inner.unlock();
    EXPECT_FALSE(inner.isLocked());
}

TEST(Geometry, ColourWordsAreBlueGreenRed)
{
    Colour c = Colour::fromWord(0xAE0A1A);
    // The lowest byte is red: 0x1A is 26, then 0x0A is 10 for green and 0xAE is 174 for blue.
    EXPECT_EQ(c.red(), 26);
    EXPECT_EQ(c.green(), 10);
    EXPECT_EQ(c.blue(), 174);
    EXPECT_EQ(Colour::rgb(26, 10, 174), c);
    Rect r{0, 0, 10, 5};
    EXPECT_TRUE(r.contains({9, 4}));
    EXPECT_FALSE(r.contains({10, 4}));
}

// The C library is asked at run time, so the answer holds in every build, the sanitizers' included.
TEST(Heap, SettingsAreCompiledInOnGlibc)
{
    bool glibc = false;
#if defined(_CS_GNU_LIBC_VERSION)
    char name[64] = {};
    glibc = confstr(_CS_GNU_LIBC_VERSION, name, sizeof name) > 0 && std::strncmp(name, "glibc ", 6) == 0;
#endif
    EXPECT_EQ(HeapSettingsCompiledIn(), glibc) << "the allocator settings are compiled out";
}

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__)
// An 8 MB block comes from the heap, not from a mapping of its own, and freeing it keeps the heap's pages.
TEST(Heap, LargeBlocksComeFromTheHeapAndStayThere)
{
    KeepLargeBlocksOnTheHeap();
    const struct mallinfo2 before = mallinfo2();
    void* block = std::malloc(8 << 20);
    ASSERT_NE(block, nullptr);
    // The volatile write keeps the compiler from dropping the allocation as unused.
    static_cast<volatile char*>(block)[0] = 1;
    const struct mallinfo2 holding = mallinfo2();
    // hblks counts blocks that have a mapping of their own; arena, below, is the size of the heap
    // proper and would shrink if the free gave pages back.
    EXPECT_EQ(holding.hblks, before.hblks);
    std::free(block);
    EXPECT_GE(mallinfo2().arena, holding.arena);
}
#endif

#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
// Heap grown between two calls is advised for huge pages. The heap is grown and shrunk by hand, so
// nothing between may allocate: /proc/self/smaps is read with plain system calls into a static buffer.
TEST(Heap, GrownHeapIsAdvisedForHugePages)
{
    if (access("/sys/kernel/mm/transparent_hugepage/enabled", F_OK) != 0)
        GTEST_SKIP() << "no transparent huge pages";
    static char smaps[1 << 20];
    const auto advised = [](const char* at) {
        const int fd = open("/proc/self/smaps", O_RDONLY);
        size_t size = 0;
        // n starts at 1 only to enter the loop. A read error is turned into 0, which adds nothing
        // to size and ends the loop; the last byte of the buffer is left for the terminator.
        for (ssize_t n = 1; fd >= 0 && n > 0 && size < sizeof smaps - 1; size += static_cast<size_t>(n))
            n = std::max<ssize_t>(read(fd, smaps + size, sizeof smaps - 1 - size), 0);
        if (fd >= 0)
            close(fd);
        smaps[size] = 0;
        // Each mapping starts with a line "from-to ..." and ends with its "VmFlags:" line.
        for (char* line = smaps; *line;) {
            char* end = std::strchr(line, '\n');
            unsigned long from = 0, to = 0;
            if (std::sscanf(line, "%lx-%lx ", &from, &to) == 2 && reinterpret_cast<uintptr_t>(at) >= from &&
                reinterpret_cast<uintptr_t>(at) < to) {
                char* flags = std::strstr(line, "VmFlags:");
                char* flagsEnd = flags ? std::strchr(flags, '\n') : nullptr;
                // Cutting the text at the end of this line keeps the search for "hg", the kernel's
                // mark for huge page advice, from running on into later mappings.
                if (flagsEnd)
                    *flagsEnd = 0;
                return flags && std::strstr(flags, " hg") != nullptr;
            }
            line = end ? end + 1 : line + std::strlen(line);
        }
        return false;
    };
    UseHugePagesForGrownHeap();
    char* start = static_cast<char*>(sbrk(0));
    const intptr_t grown = 16 << 20;
    ASSERT_NE(sbrk(grown), reinterpret_cast<void*>(-1));
    // The probe lies 8 MB into the 16 MB just added, well away from both ends of the grown range.
    const bool before = advised(start + grown / 2);
    UseHugePagesForGrownHeap();
    const bool after = advised(start + grown / 2);
    // The heap's end is put back before anything is checked, since a failing check may allocate.
    sbrk(-grown);
    UseHugePagesForGrownHeap();
    EXPECT_FALSE(before);
    EXPECT_TRUE(after);
}
#endif
