// init: OnDeviceInit in a warm process, its parts (program build, picture
// decode, upload) and the first frames after it; with the experiment of a
// noise picture whose rows are all filtered "up".
#pragma once

namespace bench {

void registerDeviceStart();

} // namespace bench
