// The engine's handle table and small rectangle helpers.
#include <cstdint>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "internal.h"

namespace qz::engine::detail {
namespace {

struct Table {
  std::shared_mutex mutex;
  std::unordered_map<const void*, Kind> objects;
};

Table& TheTable() {
  static Table* table = new Table;  // lives for the whole process
  return *table;
}

}  // namespace

void Register(const void* object, Kind kind) {
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  t.objects[object] = kind;
}

void Unregister(const void* object) {
  Table& t = TheTable();
  std::unique_lock lock(t.mutex);
  t.objects.erase(object);
}

bool IsRegistered(const void* object, Kind kind) {
  if (object == nullptr) return false;
  Table& t = TheTable();
  std::shared_lock lock(t.mutex);
  auto it = t.objects.find(object);
  return it != t.objects.end() && it->second == kind;
}

RECTL Ordered(const RECTL& r) {
  RECTL o = r;
  if (o.left > o.right) std::swap(o.left, o.right);
  if (o.top > o.bottom) std::swap(o.top, o.bottom);
  return o;
}

namespace {
LONG Saturate(std::int64_t v) {
  if (v > INT32_MAX) return INT32_MAX;
  if (v < INT32_MIN) return INT32_MIN;
  return static_cast<LONG>(v);
}
}  // namespace

RECTL Offset(const RECTL& r, LONG dx, LONG dy) {
  return {Saturate(std::int64_t{r.left} + dx), Saturate(std::int64_t{r.top} + dy),
          Saturate(std::int64_t{r.right} + dx), Saturate(std::int64_t{r.bottom} + dy)};
}

}  // namespace qz::engine::detail
