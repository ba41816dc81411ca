#pragma once

#include <functional>

namespace soap {

// What a network transfer (SOAP or SMTP) does while it waits: the application lets its window
// handle events, and a closing window asks the transfer to stop. Set once by the application;
// without hooks a transfer just waits.
struct TransferHooks
{
    std::function<void()> processEvents;
    std::function<bool()> cancelRequested;
};

void setTransferHooks(TransferHooks hooks);
const TransferHooks& transferHooks();

} // namespace soap
