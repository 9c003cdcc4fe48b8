// Blocks own what they capture and check how they are called.
#include "runtime_fixture.h"

namespace {

class Blocks : public rt::RuntimeTest {};

TEST_F(Blocks, OwnTheirCapturesUntilReleased) {
    std::string log;
    id captured = rt::makeWitness(&log, "captured");
    // adopt takes over the reference makeWitness returned, so the capture is the witness's only
    // owner and the log shows when the block lets go.
    id block = objc::makeBlock([keep = objc::adopt(captured)](double x) { return x * 2; });
    EXPECT_EQ(objc::invokeBlock<double>(block, 1.5), 3.0);
    id copy = objc::send<id>(block, "copy");
    EXPECT_EQ(copy, block) << "a heap block's copy is itself, retained";
    objc_release(block);
    // The block had two shares, one from makeBlock and one from copy; the second still keeps the
    // capture alive.
    EXPECT_EQ(log, "");
    EXPECT_EQ(objc::invokeBlock<double>(copy, 2.0), 4.0);
    objc_release(copy);
    EXPECT_EQ(log, "captured dealloc;");
}

TEST_F(Blocks, CallsWithAnotherSignatureThrow) {
    int calls = 0;
    objc::Strong<> block = objc::adopt(objc::makeBlock([&calls](id, bool) mutable { ++calls; }));
    objc::invokeBlock(block, block.get(), true);
    objc::invokeBlock(block, nullptr, false);
    EXPECT_EQ(calls, 2);
    try {
        objc::invokeBlock(block, 1.0);
        FAIL() << "no exception";
    } catch (const objc::Exception& e) {
        EXPECT_EQ(e.name(), "NSInvalidArgumentException");
        // An encoding lists the result, then @? for the block itself, then the arguments: v@?@B is
        // void taking an id and a bool, v@?d is void taking a double.
        EXPECT_STREQ(e.what(), "block has signature \"v@?@B\" but was called as \"v@?d\"");
    }
    // The arguments match here; the int result in place of void is enough for a refusal.
    EXPECT_THROW(objc::invokeBlock<int>(block, block.get(), true), objc::Exception);
    // Still 2, because the refused calls threw before reaching the body.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(objc::invokeBlock<int>(nil, 5), 0) << "a nil block does nothing";

    objc::Strong<> plain = objc::adopt(objc::make("NSObject"));
    try {
        objc::invokeBlock(plain);
        FAIL() << "invoked a plain object";
    } catch (const objc::Exception& e) {
        EXPECT_NE(std::string(e.what()).find("NSObject 0x"), std::string::npos) << e.what();
        EXPECT_NE(std::string(e.what()).find("is not a block"), std::string::npos) << e.what();
    }
}

}  // namespace
