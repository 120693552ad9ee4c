/*
 * Turns a launch request into calls on the delegate. The arguments are parsed against the working
 * directory carried in the request, and each result then goes to one entry point chosen by its
 * kind. Text is wrapped in a pasteboard first, because the add service takes its input in that
 * form.
 */
#include "app/startup/LaunchRouter.h"

#include "app/startup/InstanceChannel.h"
#include "app/startup/LaunchArgument.h"
#include "app/startup/Plovik2AppDelegate.h"
#include "platform/Pasteboard.h"

namespace plovik {

namespace {

Pasteboard textPasteboard(const QString& text) {
    PasteboardItem item;
    item.setString(PasteboardType::utf8PlainText(), text);
    return Pasteboard({item});
}

} // namespace

void LaunchRouter::route(const LaunchRequest& request, Plovik2AppDelegate& delegate) {
    for (const LaunchArgument& argument :
         LaunchArgument::parse(request.arguments, request.workingDirectory)) {
        switch (argument.kind) {
        case LaunchArgument::Kind::URLEvent:
            delegate.getUrl(argument.value);
            break;
        case LaunchArgument::Kind::AddText:
            delegate.addURLService(textPasteboard(argument.value));
            break;
        case LaunchArgument::Kind::OpenFile:
            delegate.openFile(argument.value);
            break;
        }
    }
}

} // namespace plovik
