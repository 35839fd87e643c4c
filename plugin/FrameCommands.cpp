// The two commands that belong to the frame itself.
#include "plugin/Commands.h"
#include "plugin/LibraryVersion.h"
#include "plugin/PluginFrame.h"
#include "plugin/PluginState.h"

extern "C" float Version(KVL_COMMAND_PARAMS) {
  (void)text, (void)value, (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  return kKvlVersionNumber;
}

extern "C" float SetThumbnail(KVL_COMMAND_PARAMS) {
  (void)mem1, (void)mem1Size, (void)mem2, (void)mem2Size, (void)ctx;
  if (text == nullptr) return -1.0f;
  // Choosing the target first lets both keywords share one conversion and one store: "width" can
  // change only gThumbnailWidth, "height" only gThumbnailHeight.
  std::int32_t* target = nullptr;
  if (kvl::KeywordIs(text, "width")) {
    target = &gThumbnailWidth;
  } else if (kvl::KeywordIs(text, "height")) {
    target = &gThumbnailHeight;
  } else {
    return -1.0f;
  }
  const auto size = kvl::IntSettingFromValue(value);
  // Nothing has been stored yet, so a value that does not convert leaves the old size in place.
  if (!size) return -1.0f;
  *target = *size;
  return 0.0f;
}
