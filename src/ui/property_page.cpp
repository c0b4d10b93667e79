/*
 * Turns a sheet's notification events into calls of the page's onOk, onCancel and onHelp, and
 * appends pages to a page list. The page's answer travels back in the event's result field; the
 * return value only says that the event was handled. Whatever is not handled here goes on to
 * Dialog::dialogProc().
 */
#include "ui/property_page.h"

namespace aircaster {

bool PropertyPage::dialogProc(QEvent* event) {
    if (event->type() == notifyEventType()) {
        auto* notify = static_cast<NotifyEvent*>(event);
        if (notify->fromSheet) {
            switch (notify->code) {
                case NotifyCode::QueryCancel:
                    notify->result = onCancel() ? 0 : 1;
                    return true;
                case NotifyCode::Help:
                    onHelp();
                    return true;
                case NotifyCode::Apply:
                    notify->result = onOk() ? kApplyNoError : kApplyInvalidNoChangePage;
                    return true;
                default:
                    break;
            }
        }
    }
    if (event->type() == commandEventType()) {
        const int id = static_cast<CommandEvent*>(event)->id;
        if (id == kIdOk || id == kIdCancel) return true;
    }
    return Dialog::dialogProc(event);
}

bool addSettingsPage(PageList& list, PropertyPage& page, DialogTemplate templ) {
    // A list that already holds 32 pages is left unchanged.
    if (list.pages.size() >= PageList::kMaxPages) return false;
    list.pages.push_back(PageEntry{&page, std::move(templ), true, {}, {}});
    return true;
}

}  // namespace aircaster
