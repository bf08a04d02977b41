/*
 * Checks a list of timed expression events and the events themselves, without files or a user
 * interface. A helper appends an event and fills it through the list's current pointer, and the
 * list tests then query the result by index, type or time. The last test leaves the list out and
 * copies a single event. Return codes differ between the calls: Append gives 0 on success, while
 * SetName and CopyTo give 1.
 */
#include <gtest/gtest.h>

#include "score/ExpressionEventList.h"

namespace {

// The list needs a kind other than 0. With kind 0 Append is refused and GetCurrent returns null,
// and since EXPECT_EQ does not stop the helper, the setters would then be called on that null
// pointer.
CExpressionEvent* AppendEvent(CExpressionEventList& list, unsigned char type, double begin, double end,
                              const char* name)
{
    EXPECT_EQ(list.Append(), 0);
    CExpressionEvent* event = list.GetCurrent();
    event->SetType(type);
    event->SetBegin(begin);
    event->SetEnd(end);
    event->SetDuration(end - begin);
    event->SetName(name);
    return event;
}

TEST(ExpressionEventList, KindZeroRefusesAppend)
{
    CExpressionEventList list;
    EXPECT_EQ(list.GetKind(), 0);
    EXPECT_EQ(list.Append(), 1);
    EXPECT_EQ(list.GetCount(), 0);
    EXPECT_EQ(list.GetCurrentIndex(), 0);
    EXPECT_EQ(list.GetCurrent(), nullptr);
}

TEST(ExpressionEventList, AppendMakesTheNewEventCurrent)
{
    CExpressionEventList list(3);
    AppendEvent(list, CExpressionEvent::kAttack, 0.0, 0.1, "low");
    AppendEvent(list, CExpressionEvent::kSustain, 0.1, 0.8, "normal");
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetCurrentIndex(), 1);
    EXPECT_EQ(list.GetCurrent()->GetType(), CExpressionEvent::kSustain);
    // Indices start at 0, so with two events 2 is the first one past the end and yields null.
    EXPECT_EQ(list.GetEvent(2), nullptr);
}

TEST(ExpressionEventList, FindByTypeReturnsTheEarlierOfTwo)
{
    CExpressionEventList list(1);
    EXPECT_EQ(list.FindByType(CExpressionEvent::kTransition), nullptr);
    AppendEvent(list, CExpressionEvent::kTransition, 0.0, 0.2, "marcato");
    AppendEvent(list, CExpressionEvent::kTransition, 1.0, 1.2, "portamento");
    ASSERT_NE(list.FindByType(CExpressionEvent::kTransition), nullptr);
    EXPECT_STREQ(list.FindByType(CExpressionEvent::kTransition)->GetNameText(), "marcato");
    EXPECT_EQ(list.FindByType(CExpressionEvent::kRelease), nullptr);
}

TEST(ExpressionEventList, TypeAtTimeBoundsAreInclusive)
{
    CExpressionEventList list(2);
    AppendEvent(list, CExpressionEvent::kAttack, 0.5, 1.0, "low");
    AppendEvent(list, CExpressionEvent::kRelease, 1.0, 2.0, "low");
    EXPECT_EQ(list.TypeAtTime(0.5), CExpressionEvent::kAttack);
    EXPECT_EQ(list.TypeAtTime(1.0), CExpressionEvent::kAttack); // the first that holds it
    EXPECT_EQ(list.TypeAtTime(2.0), CExpressionEvent::kRelease);
    // Times just outside the events, before 0.5 and after 2.0, give type 0, meaning that no event
    // holds them.
    EXPECT_EQ(list.TypeAtTime(0.4999), 0);
    EXPECT_EQ(list.TypeAtTime(2.0001), 0);
}

TEST(ExpressionEvent, NamesAndDeepCopy)
{
    auto source = std::make_unique<CExpressionEvent>();
    source->SetType(CExpressionEvent::kTransition);
    source->SetDuration(0.3);
    source->SetBegin(1.0);
    source->SetEnd(1.3);
    for (int i = 1; i <= 5; ++i)
        source->SetParameter(i, 0.5 * i);
    EXPECT_EQ(source->SetName("marcato"), 1);
    EXPECT_EQ(source->GetNameLength(), 7);

    CExpressionEvent copy;
    EXPECT_EQ(source->CopyTo(nullptr), 0);
    EXPECT_EQ(source->CopyTo(&copy), 1);
    // The source is destroyed before the copy is read, so a copy that merely shared the name's
    // storage would be caught here.
    source.reset();
    EXPECT_EQ(copy.GetType(), CExpressionEvent::kTransition);
    EXPECT_EQ(copy.GetDuration(), 0.3);
    EXPECT_EQ(copy.GetBegin(), 1.0);
    EXPECT_EQ(copy.GetEnd(), 1.3);
    for (int i = 1; i <= 5; ++i)
        EXPECT_EQ(copy.GetParameter(i), 0.5 * i);
    char name[32];
    EXPECT_EQ(copy.GetName(name, sizeof name), 1);
    EXPECT_STREQ(name, "marcato");
    // Four bytes hold three characters and the terminator, so "marcato" is cut to "mar" and never
    // written past the buffer.
    char small[4];
    copy.GetName(small, sizeof small);
    EXPECT_STREQ(small, "mar");

    // An empty name is accepted and replaces the old one; the buffer still holds "marcato", so
    // GetName has to write the terminator itself.
    EXPECT_EQ(copy.SetName(""), 1);
    EXPECT_EQ(copy.GetNameLength(), 0);
    copy.GetName(name, sizeof name);
    EXPECT_STREQ(name, "");
}

} // namespace
