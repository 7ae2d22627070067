#pragma once

namespace platform {

void sleepMs(unsigned milliseconds);

}  // namespace platform
