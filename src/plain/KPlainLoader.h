// Loads one dynamic library out of a list of candidate file names at run time
// and keeps it loaded until it is unloaded or the loader is destroyed.
#pragma once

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
// BindEntryPoints. Not thread-safe: loading happens on the caller's thread.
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

  bool IsLoaded() const noexcept { return loaded_; }
  const std::vector<std::string>& GetCandidateNames() const noexcept { return candidateNames_; }
  // The name of the candidate that was loaded; empty while unloaded.
  const std::string& GetLoadedName() const noexcept { return loadedName_; }

private:
  std::vector<std::string> candidateNames_;
  TKLibraryHandle handle_;
  std::string loadedName_;
  bool loaded_ = false;
};

} // namespace kelvo
