/*
 * Checks the replaceable hooks through which the program asks the user and lets pending events
 * run. Each hook is a process-wide setting whose setter returns the former value, and the tests
 * hand that value back when done. The headless prompter refuses every question and logs it, while
 * the scripted one answers from a queue and records what was asked.
 */
#include "platform/hooks.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(Prompter, HeadlessDefaultAnswersSafelyAndLogs) {
    Prompter& p = CurrentPrompter();
    // The pointer form of the cast gives null for another type, which the assertion can report;
    // the reference form would throw.
    ASSERT_NE(dynamic_cast<HeadlessPrompter*>(&p), nullptr);
    testing::internal::CaptureStderr();
    p.Message(MessageKind::Warning, "Vornix", "Disk almost full");
    EXPECT_FALSE(p.YesNo("Vornix", "Overwrite a.txt?"));
    EXPECT_EQ(p.YesNoCancel("Vornix", "Save changes?"), PromptAnswer::Cancel);
    EXPECT_FALSE(p.RetryCancel("Vornix", "Insert disk 2"));
    std::string value = "initial";
    EXPECT_FALSE(p.InputText("Password", "Enter the password", value));
    // Cancelling also empties the caller's variable, so the initial text cannot be mistaken for an
    // answer.
    EXPECT_EQ(value, "");
    const std::string log = testing::internal::GetCapturedStderr();
    for (const char* text : {"warning [Vornix]: Disk almost full", "Overwrite a.txt? -> No",
                             "Save changes? -> Cancel", "Insert disk 2 -> Cancel", "Enter the password -> Cancel"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

TEST(Prompter, ScriptedDoubleAnswersFromItsQueueAndRecords) {
    ScriptedPrompter script;
    script.Push(PromptAnswer::Yes);
    script.Push(PromptAnswer::No);
    script.Push(PromptAnswer::Retry);
    script.Push(PromptAnswer::Ok, "secret");
    Prompter* previous = SetPrompter(&script);
    Prompter& p = CurrentPrompter();
    // A message is recorded but takes nothing from the queue: the four answers pushed above serve
    // q1 to q4.
    p.Message(MessageKind::Error, "c", "boom");
    EXPECT_TRUE(p.YesNo("c", "q1"));
    EXPECT_EQ(p.YesNoCancel("c", "q2"), PromptAnswer::No);
    EXPECT_TRUE(p.RetryCancel("c", "q3"));
    std::string value;
    EXPECT_TRUE(p.InputText("c", "q4", value));
    EXPECT_EQ(value, "secret");
    EXPECT_FALSE(p.YesNo("c", "q5"));  // queue empty: the safe answer
    // Must come before the test ends, since the script is a local object and the global holds its
    // address.
    SetPrompter(previous);
    EXPECT_EQ(&CurrentPrompter(), previous);

    const auto& asked = script.asked();
    // The message and five questions.
    ASSERT_EQ(asked.size(), 6u);
    EXPECT_EQ(asked[0].prompt, PromptKind::Message);
    EXPECT_EQ(asked[0].kind, MessageKind::Error);
    EXPECT_EQ(asked[0].text, "boom");
    const PromptKind kinds[] = {PromptKind::YesNo, PromptKind::YesNoCancel, PromptKind::RetryCancel,
                                PromptKind::InputText, PromptKind::YesNo};
    // Record 0 is the message, so question i is at i + 1. Only the last, q5, found the queue empty
    // and is marked as unscripted.
    for (size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(asked[i + 1].prompt, kinds[i]);
        EXPECT_EQ(asked[i + 1].text, "q" + std::to_string(i + 1));
        EXPECT_EQ(asked[i + 1].unscripted, i == 4);
    }
    EXPECT_EQ(script.pending(), 0u);
}

// Kind and answer are separate: the kind is recorded along with the question, while the answers
// still come from the queue in order.
TEST(Prompter, QuestionsCarryTheirKind) {
    ScriptedPrompter script;
    script.Push(PromptAnswer::Yes);
    script.Push(PromptAnswer::No);
    Prompter& p = script;
    EXPECT_TRUE(p.YesNoOfKind(MessageKind::Error, "c", "e"));
    EXPECT_FALSE(p.YesNoOfKind(MessageKind::Question, "c", "q"));
    ASSERT_EQ(script.asked().size(), 2u);
    EXPECT_EQ(script.asked()[0].prompt, PromptKind::YesNo);
    EXPECT_EQ(script.asked()[0].kind, MessageKind::Error);
    EXPECT_EQ(script.asked()[1].kind, MessageKind::Question);

    // A prompter that knows nothing of kinds answers through its YesNo.
    HeadlessPrompter headless(true);
    testing::internal::CaptureStderr();
    // The warning kind changes nothing in the result or in the logged answer.
    EXPECT_FALSE(headless.YesNoOfKind(MessageKind::Warning, "Vornix", "Really?"));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Really? -> No"), std::string::npos);
}

TEST(ProcessMessages, NoOpUntilAHookIsInstalled) {
    ProcessMessages();
    int calls = 0;
    // The hook refers to a local counter, so it has to be taken out before the test returns.
    auto previous = SetProcessMessagesHook([&] { ++calls; });
    ProcessMessages();
    ProcessMessages();
    SetProcessMessagesHook(previous);
    ProcessMessages();
    // The calls before installing and after restoring are not counted, which leaves the two in
    // between.
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace platform
