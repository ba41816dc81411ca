/*
 * Holds the process's one TransferHooks in a function-local static that setTransferHooks replaces
 * and transferHooks returns.
 */
#include "soap/TransferHooks.h"

namespace soap {
namespace {
TransferHooks& hooksStorage()
{
    static TransferHooks hooks;
    return hooks;
}
} // namespace

void setTransferHooks(TransferHooks hooks)
{
    hooksStorage() = std::move(hooks);
}

const TransferHooks& transferHooks()
{
    return hooksStorage();
}

} // namespace soap
