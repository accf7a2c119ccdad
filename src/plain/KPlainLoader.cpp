#include "kelvo/plain/KPlainLoader.h"

#include <dlfcn.h>

#include <utility>

#include "kelvo/core/KMessages.h"
#include "kelvo/platform/Exceptions.h"
#include "kelvo/platform/Format.h"

namespace kelvo {

TKLibraryHandle& TKLibraryHandle::operator=(TKLibraryHandle&& other) noexcept {
  if (this != &other) {
    // Without the self check, reset would close the handle and take would then return null.
    reset();
    handle_ = other.take();
  }
  return *this;
}

void TKLibraryHandle::reset() noexcept {
  // The member is nulled before dlclose runs, so a second reset finds nothing to close.
  if (void* handle = std::exchange(handle_, nullptr)) dlclose(handle);
}

void* TKLibraryHandle::take() noexcept {
  return std::exchange(handle_, nullptr);
}

TKNativeLibraryLoader::TKNativeLibraryLoader(std::vector<std::string> candidateNames)
    : candidateNames_(std::move(candidateNames)) {}

TKNativeLibraryLoader::~TKNativeLibraryLoader() {
  if (loaded_) TKNativeLibraryLoader::UnloadLibrary();
}

// Returns true or throws, never false; an empty candidate list also ends in the exception.
bool TKNativeLibraryLoader::LoadLibraryByNames() {
  const auto lock = Lock();
  loaded_ = static_cast<bool>(handle_);
  if (!loaded_) {
    for (const std::string& name : candidateNames_) {
      // Local binding: two loaders of different client versions must not
      // resolve each other's symbols.
      TKLibraryHandle handle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL));
      if (handle) {
        handle_ = std::move(handle);
        loadedName_ = name;
        loaded_ = true;
        break;
      }
    }
  }
  if (loaded_) return true;

  std::string tried;
  for (const std::string& name : candidateNames_) {
    if (!tried.empty()) tried += ", ";
    tried += name;
  }
  throw Exception(Format(MsgLibrariesNotFound, tried));
}

void TKNativeLibraryLoader::UnloadLibrary() {
  const auto lock = Lock();
  // Cleared before the library closes, so later EnsureLoaded calls go through the mutex.
  ready_ = false;
  handle_.reset();
  loadedName_.clear();
  loaded_ = false;
}

bool TKNativeLibraryLoader::BindEntryPoints() {
  const auto lock = Lock();
  return LoadLibraryByNames();
}

void TKNativeLibraryLoader::EnsureLoaded() {
  if (ready_.load(std::memory_order_acquire)) return;
  const auto lock = Lock();
  if (!loaded_) BindEntryPoints();
  ready_.store(loaded_, std::memory_order_release);
}

void* TKNativeLibraryLoader::GetEntryPoint(const char* name) const {
  const auto lock = Lock();
  // dlsym with no handle would search the whole process instead.
  if (!handle_) return nullptr;
  return dlsym(handle_.get(), name);
}

} // namespace kelvo
