// How a preview is drawn: the view, the image size and the background.
#pragma once

#include <optional>
#include <string_view>

enum class PreviewView { kFront, kBack, kLeft, kRight, kTop, kBottom, kIso };

// front, back, left, right, top, bottom or iso.
std::optional<PreviewView> ParsePreviewView(std::string_view name);

inline constexpr int kPreviewMaxSide = 16384;

struct PreviewSettings {
  PreviewView view = PreviewView::kIso;
  int width = 1024, height = 768;
  bool transparent = false;
};
