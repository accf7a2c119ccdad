// Loads one dynamic library out of a list of candidate file names at run time
// and keeps it loaded until it is unloaded or the loader is destroyed.
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

namespace kelvo {

// Owns one handle of the platform's dynamic loader and closes it exactly once.
class TKLibraryHandle {
public:
  TKLibraryHandle() noexcept = default;
  explicit TKLibraryHandle(void* handle) noexcept : handle_(handle) {}
  TKLibraryHandle(TKLibraryHandle&& other) noexcept : handle_(other.take()) {}
  TKLibraryHandle& operator=(TKLibraryHandle&& other) noexcept;
  TKLibraryHandle(const TKLibraryHandle&) = delete;
  TKLibraryHandle& operator=(const TKLibraryHandle&) = delete;
  ~TKLibraryHandle() { reset(); }

  void* get() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }
  // Closes the library now.
  void reset() noexcept;
  // Hands the handle over without closing it.
  void* take() noexcept;

private:
  void* handle_ = nullptr;
};

// Finds and loads the first library of its candidate names that the platform
// can load. Derived loaders fill their table of entry points in
// BindEntryPoints. Loaders are process-wide: EnsureLoaded may be called from
// any thread, loads once and returns only when the entry points are bound, so
// a caller may read the table afterwards without a lock. Unloading is for
// shut-down, when no connection uses the library any more.
class TKNativeLibraryLoader {
public:
  explicit TKNativeLibraryLoader(std::vector<std::string> candidateNames);
  TKNativeLibraryLoader(const TKNativeLibraryLoader&) = delete;
  TKNativeLibraryLoader& operator=(const TKNativeLibraryLoader&) = delete;
  virtual ~TKNativeLibraryLoader();

  // Loads the first candidate that loads; keeps an already held library.
  // Raises Exception naming every candidate when none loads.
  virtual bool LoadLibraryByNames();
  // Releases the library; entry points looked up before are no longer valid.
  virtual void UnloadLibrary();
  // Loads the library and looks up the entry points of the derived loader.
  virtual bool BindEntryPoints();
  // Loads and binds on the first call that finds the loader unloaded.
  virtual void EnsureLoaded();

  // The exported function Name of the held library, or nullptr when it lacks
  // it or no library is held.
  void* GetEntryPoint(const char* name) const;

  bool IsLoaded() const noexcept { return loaded_.load(std::memory_order_acquire); }
  const std::vector<std::string>& GetCandidateNames() const noexcept { return candidateNames_; }
  // The name of the candidate that was loaded; empty while unloaded.
  const std::string& GetLoadedName() const noexcept { return loadedName_; }

protected:
  // Serialises loading, binding and unloading; recursive because a derived
  // BindEntryPoints calls the base operations.
  std::unique_lock<std::recursive_mutex> Lock() const {
    return std::unique_lock<std::recursive_mutex>(mutex_);
  }

private:
  mutable std::recursive_mutex mutex_;
  std::vector<std::string> candidateNames_;
  TKLibraryHandle handle_;
  std::string loadedName_;
  std::atomic<bool> loaded_{false};
  // Loaded and bound by EnsureLoaded: set after the table is filled, so that
  // seeing it set means seeing the table.
  std::atomic<bool> ready_{false};
};

} // namespace kelvo
