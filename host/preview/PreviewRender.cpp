/*
 * Joins the steps from a source to a PNG on disk. The model and host mesh entry points each
 * convert their source into a PreviewMesh and hand it to WritePreview, which draws it, adds the
 * legend and writes the file. The converted mesh holds copies, so a model can be freed while
 * drawing goes on. Hard failures travel in error with a false result, while legend trouble only
 * fills note.
 */
#include "host/preview/PreviewRender.h"

#include <exception>
#include <memory>
#include <new>
#include <thread>

#include "host/output/HostPngWriter.h"
#include "host/preview/PreviewLegend.h"
#include "host/preview/PreviewRaster.h"
#include "host/preview/PreviewThreads.h"

bool WritePreview(const PreviewMesh& mesh, const PreviewSettings& settings, const std::string& label,
                  const std::string& path, std::string& error, std::string& note) {
  const PreviewWorkerScope workers(PreviewThreadCount());
  PreviewDrawing drawing;
  drawing.width = settings.width;
  drawing.height = settings.height;
  drawing.samples = PreviewSamplesFor(settings.width, settings.height);
  drawing.transparent = settings.transparent;
  drawing.threads = PreviewThreadCount();
  PreviewImage image;
  if (!DrawPreview(mesh, settings.view, drawing, image, error)) {
    error = label + ": " + error;
    return false;
  }
  try {
    // A picture without a legend is still useful, so neither a bad font nor an exception here
    // stops the file from being written.
    if (!DrawPreviewLegend(image, mesh.legend, PreviewFontPath(), note)) note = "no legend: " + note;
  } catch (const std::exception&) {
    note = "no legend: out of memory";
  }
  const std::string written =
      WritePngFile(path, image.pixels.data(), image.width, image.height, image.channels,
                   static_cast<std::ptrdiff_t>(image.width) * image.channels);
  // WritePngFile answers with an error text, which is empty on success.
  if (!written.empty()) {
    error = written;
    return false;
  }
  return true;
}

namespace {

// Releasing a large model takes a while (its pages go back to the system
// one by one): a helper thread does it while the picture is drawn, and the
// caller waits for it before returning.
struct ModelRelease {
  std::unique_ptr<WavefrontOBJ::OBJModel> model;
  std::thread thread;

  // Moving the pointer into the lambda leaves model null and makes the helper its sole owner, so
  // nothing may use the model after this call.
  void Start() {
    try {
      thread = std::thread([m = std::move(model)]() mutable { m.reset(); });
    } catch (...) {
      model.reset();  // no thread to spare: released here and now
    }
  }
  ~ModelRelease() {
    // Destroying a std::thread that is still joinable would end the program. If Start was never
    // called there is nothing to join, and the unique_ptr frees the model.
    if (thread.joinable()) thread.join();
  }
};

}  // namespace

bool WriteModelPreview(const std::string& objPath, PreviewColoring coloring, std::uint32_t highlightGroup,
                       const PreviewSettings& settings, const std::string& path, std::string& error,
                       std::string& note) {
  const PreviewWorkerScope workers(PreviewThreadCount());
  PreviewMesh mesh;
  ModelRelease release;
  try {
    // Small blocks, lenient: the model as the plug-in's LoadOBJFile reads it.
    release.model = std::make_unique<WavefrontOBJ::OBJModel>(true);
    WavefrontOBJ::OBJModel& model = *release.model;
    if (!model.read(objPath, false)) {
      error = "cannot read " + objPath + (model.message.empty() ? "" : ": " + model.message);
      return false;
    }
    if (!PreviewFromModel(model, coloring, highlightGroup, mesh, error)) {
      error = objPath + ": " + error;
      return false;
    }
  } catch (const std::bad_alloc&) {
    error = "out of memory reading " + objPath;
    return false;
  } catch (const std::exception& e) {
    error = "cannot read " + objPath + ": " + e.what();
    return false;
  }
  // From here on only mesh is needed: its positions, corners, colours and legend names are all
  // copies.
  release.Start();
  return WritePreview(mesh, settings, objPath, path, error, note);
}

bool WriteHostMeshPreview(const HostMesh& mesh, const PreviewSettings& settings, const std::string& path,
                          std::string& error, std::string& note) {
  PreviewMesh preview;
  try {
    PreviewFromHostMesh(mesh, preview);
  } catch (const std::exception&) {
    error = "out of memory";
    return false;
  }
  return WritePreview(preview, settings, "the host mesh", path, error, note);
}
