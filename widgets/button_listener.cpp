#include "widgets/button_listener.h"

namespace ButtonListenerRegistry {
namespace {

// Lives until the process ends; listeners are never removed.
std::vector<PW_BUTTON_LISTENER*>& listeners()
{
    static std::vector<PW_BUTTON_LISTENER*> registry;
    return registry;
}

}  // namespace

void registerListener(PW_BUTTON_LISTENER* listener)
{
    listeners().push_back(listener);
}

void dispatchButton(int id)
{
    const int eventCode = id & 0xFFFF;
    // The size is read again before every call: a listener registered during
    // a dispatch is reached in the same dispatch.
    for (std::size_t i = 0; i < listeners().size(); ++i)
        listeners()[i]->onButton(eventCode);
}

}  // namespace ButtonListenerRegistry
