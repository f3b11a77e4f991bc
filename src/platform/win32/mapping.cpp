// Files and named sections through the Win32 file-mapping calls: a file is read through its
// view, a section is copied out of its view. UTF-16 text is the platform's own, so paths and
// names are passed through as they are.
#include "platform/mapping.h"

#include <windows.h>
#include <shlwapi.h>

#include <cstring>

#include "platform/large_memory.h"
#include "platform/text.h"
#include "platform/win32/error_text.h"
#include "platform/win32/resource_errors.h"
#include "platform/win32/wide_text.h"

namespace velmora::platform {

namespace {

using win32::describeLastError;
using win32::toNative;

std::uintptr_t toHandleWord(HANDLE handle) { return reinterpret_cast<std::uintptr_t>(handle); }
HANDLE toHandle(std::uintptr_t word) { return reinterpret_cast<HANDLE>(word); }

// Empty, and unavailable when the call that just failed lacked a resource. Taken before
// anything else runs, which could change the thread's last error.
MappedBytes failedRead() {
  return win32::isResourceShortage(GetLastError()) ? MappedBytes::unavailableNow()
                                                   : MappedBytes();
}

// Closes the handles of a read that failed, keeping the failure's last error.
MappedBytes closeFailed(HANDLE mapping, HANDLE file) {
  MappedBytes result = failedRead();
  if (mapping != nullptr) CloseHandle(mapping);
  if (file != nullptr) CloseHandle(file);
  return result;
}

// NtQuerySection's SectionBasicInformation: the size a section was created with, which no
// documented call reports. Looked up at run time; a system without it has none to give.
struct SectionBasicInformation {
  PVOID baseAddress;
  ULONG allocationAttributes;
  LARGE_INTEGER maximumSize;
};
using NtQuerySectionFunction = LONG(NTAPI*)(HANDLE, int, PVOID, ULONG, PULONG);
constexpr int sectionBasicInformationClass = 0;

bool querySectionSize(HANDLE section, std::uint64_t& size) {
  static const auto query = [] {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll == nullptr ? nullptr
                            : reinterpret_cast<NtQuerySectionFunction>(
                                  reinterpret_cast<void*>(GetProcAddress(ntdll, "NtQuerySection")));
  }();
  if (query == nullptr) return false;
  SectionBasicInformation information{};
  ULONG written = 0;
  if (query(section, sectionBasicInformationClass, &information, sizeof information, &written) <
          0 ||
      information.maximumSize.QuadPart <= 0) {
    return false;
  }
  size = static_cast<std::uint64_t>(information.maximumSize.QuadPart);
  return true;
}

// Copies the first `size` bytes of a section through a view of one part at a time: the
// pages of a view that were read stay in the process's working set until it is unmapped,
// so a view of the whole would hold as much again as the copy while it is made.
bool copySectionInParts(HANDLE mapping, std::uint8_t* copy, std::size_t size) {
  // A whole number of the 64 KiB that a view's offset must be a multiple of.
  constexpr std::size_t partBytes = 4u * 1024 * 1024;
  for (std::size_t at = 0; at < size; at += partBytes) {
    const std::size_t length = size - at < partBytes ? size - at : partBytes;
    const auto offset = static_cast<std::uint64_t>(at);
    const void* part = MapViewOfFile(mapping, FILE_MAP_READ, static_cast<DWORD>(offset >> 32),
                                     static_cast<DWORD>(offset), length);
    if (part == nullptr) return false;
    std::memcpy(copy + at, part, length);
    UnmapViewOfFile(part);
  }
  return true;
}

}  // namespace

void MappedBytes::release() noexcept {
  // A section's copy has no handles; a view always has its mapping's.
  if (data_ != nullptr && mapping_ == 0 && file_ == 0) {
    freeBlock(data_, size_);
  } else if (data_ != nullptr) {
    UnmapViewOfFile(data_);
  }
  if (mapping_ != 0) CloseHandle(toHandle(mapping_));
  if (file_ != 0) CloseHandle(toHandle(file_));
  data_ = nullptr;
  size_ = 0;
  mapping_ = 0;
  file_ = 0;
  discarded_ = 0;
}

void MappedBytes::discardBefore(std::size_t offset) noexcept {
  if (mayDiscard()) discardCopyBefore(offset);
}

bool MappedBytes::mayDiscard() const noexcept {
  // A section's copy has no handles, and from largeBlockSize on it came from allocateLarge;
  // a file's view is the file's own pages.
  return data_ != nullptr && mapping_ == 0 && file_ == 0 && size_ >= discardFromBytes;
}

bool pathExists(std::u16string_view path) {
  std::wstring native;
  return toNative(path, native) && PathFileExistsW(native.c_str()) != FALSE;
}

MappedBytes mapFile(std::u16string_view path) {
  std::wstring native;
  if (!toNative(path, native)) return {};
  const HANDLE file = CreateFileW(native.c_str(), FILE_READ_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return failedRead();

  DWORD high = 0;
  const DWORD low = GetFileSize(file, &high);
  const std::uint64_t size = (static_cast<std::uint64_t>(high) << 32) | low;
  // An empty file cannot be mapped; one beyond the address space cannot be mapped whole.
  if ((low == INVALID_FILE_SIZE && GetLastError() != NO_ERROR) || size == 0 ||
      size > maxContainerSize) {
    CloseHandle(file);
    return {};
  }
  const HANDLE mapping = CreateFileMappingW(file, nullptr, PAGE_READONLY, high, low, nullptr);
  if (mapping == nullptr) return closeFailed(nullptr, file);
  void* view = MapViewOfFileEx(mapping, FILE_MAP_READ, 0, 0, 0, nullptr);
  if (view == nullptr) return closeFailed(mapping, file);
  return MappedBytes(static_cast<const std::uint8_t*>(view), static_cast<std::size_t>(size),
                     toHandleWord(mapping), toHandleWord(file));
}

MappedBytes mapSection(std::u16string_view name) {
  std::wstring native;
  if (!toNative(name, native)) return {};
  // SECTION_QUERY for the size; a handle without it still maps, sized by its pages.
  HANDLE mapping = OpenFileMappingW(FILE_MAP_READ | SECTION_QUERY, FALSE, native.c_str());
  if (mapping == nullptr) mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, native.c_str());
  if (mapping == nullptr) return failedRead();
  // The size the section was created with: the view's pages past it are zero padding, which
  // a list that claims more than it holds would otherwise be read on into.
  std::uint64_t created = 0;
  const bool sized = querySectionSize(mapping, created);
  if (sized && created > maxContainerSize) {
    CloseHandle(mapping);
    return {};
  }
  void* view = MapViewOfFile(mapping, FILE_MAP_READ, 0, 0, sized ? static_cast<SIZE_T>(created) : 0);
  if (view == nullptr) return closeFailed(mapping, nullptr);
  std::size_t size = static_cast<std::size_t>(created);
  if (!sized) {
    // The fallback: the view's region is the section, in whole pages.
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(view, &region, sizeof region) == 0 || region.RegionSize == 0 ||
        region.RegionSize > maxContainerSize) {
      UnmapViewOfFile(view);
      CloseHandle(mapping);
      return {};
    }
    size = region.RegionSize;
  }
  // Only the size came from the whole view, and none of its pages was touched.
  UnmapViewOfFile(view);
  // Copied out of the section into memory of the module's own: the sender can still write
  // to its section, and a copy is read as it was once, whatever the sender does meanwhile,
  // and may be kept (the tasks' texts then point into it).
  std::uint8_t* copy = allocateBlock(size);
  if (copy == nullptr) {
    CloseHandle(mapping);
    return MappedBytes::unavailableNow();
  }
  if (!copySectionInParts(mapping, copy, size)) {
    MappedBytes failed = closeFailed(mapping, nullptr);
    freeBlock(copy, size);
    return failed;
  }
  CloseHandle(mapping);
  return MappedBytes(copy, size, 0, 0);
}

void OwnedSection::remove() noexcept {
  if (!created_) return;
  created_ = false;
  // A section lives as long as a handle to it is open.
  CloseHandle(toHandle(handle_));
  handle_ = 0;
}

OwnedSection createSection(std::u16string_view name, std::span<const std::uint8_t> bytes,
                           std::string& error) {
  std::wstring native;
  if (!toNative(name, native) || native.empty()) {
    error = "the name cannot name a section";
    return {};
  }
  if (bytes.empty()) {
    error = "a shared-memory section cannot be empty";
    return {};
  }
  const std::uint64_t size = bytes.size();
  const HANDLE mapping =
      CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE,
                         static_cast<DWORD>(size >> 32), static_cast<DWORD>(size), native.c_str());
  if (mapping == nullptr) {
    error = describeLastError("creating the section");
    return {};
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    CloseHandle(mapping);
    error = "the section " + utf16ToUtf8(name) +
            " exists already (another process holds the name); choose another number";
    return {};
  }
  OwnedSection section(std::u16string(name), toHandleWord(mapping));
  void* view = MapViewOfFile(mapping, FILE_MAP_WRITE, 0, 0, bytes.size());
  if (view == nullptr) {
    error = describeLastError("filling the section");
    return {};
  }
  std::memcpy(view, bytes.data(), bytes.size());
  UnmapViewOfFile(view);
  return section;
}

}  // namespace velmora::platform
