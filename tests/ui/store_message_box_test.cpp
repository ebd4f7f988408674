/*
 * Checks that StoreMessageBox, used through the store::MessageSink interface, turns a store
 * message into one message box with the store's caption as title and the text unchanged.
 */
#include "ui/store_message_box.h"

#include <gtest/gtest.h>

namespace camvoro::ui {
namespace {

TEST(StoreMessageBox, StoreBoxesGoThroughTheDialogService) {
    ScriptedDialogService dialogs;
    StoreMessageBox sink(dialogs);
    store::MessageSink &as_store_sees_it = sink;
    as_store_sees_it.show("connet err![SQLite]unable to open database file",
                          store::kMessageBoxCaption);
    const auto shown = dialogs.shown();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, ScriptedDialogService::Kind::MessageBox);
    EXPECT_EQ(shown[0].title, store::kMessageBoxCaption);
    EXPECT_EQ(shown[0].text, "connet err![SQLite]unable to open database file");
}

}  // namespace
}  // namespace camvoro::ui
