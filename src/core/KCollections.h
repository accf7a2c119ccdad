// Containers of counted references: an ordered collection, a read-only view
// of one, a key/value map on two parallel collections, and their iterator.
#pragma once

#include <string>
#include <vector>

#include "kelvo/core/KClasses.h"

namespace kelvo {

class IKIterator : public virtual IKUnknown {
public:
  virtual bool HasNext() = 0;
  // The next element, or none once the end is passed.
  virtual KPtr<IKUnknown> Next() = 0;
};

// An ordered list of references; indices are 0-based. Elements are matched
// by the searched item's Equals when it is an IKObject, otherwise by identity.
class IKCollection : public virtual IKClonnable {
public:
  virtual KPtr<IKUnknown> Get(int index) const = 0;
  virtual void Put(int index, const KPtr<IKUnknown>& item) = 0;
  virtual int IndexOf(const KPtr<IKUnknown>& item) const = 0; // -1 when absent
  virtual int GetCount() const = 0;
  virtual KPtr<IKIterator> GetIterator() = 0;
  virtual KPtr<IKUnknown> First() const = 0;
  virtual KPtr<IKUnknown> Last() const = 0;
  virtual int Add(const KPtr<IKUnknown>& item) = 0;
  virtual void Insert(int index, const KPtr<IKUnknown>& item) = 0;
  virtual int Remove(const KPtr<IKUnknown>& item) = 0; // former index, or -1
  virtual void Exchange(int index1, int index2) = 0;
  virtual void Delete(int index) = 0;
  virtual void Clear() = 0;
  virtual bool Contains(const KPtr<IKUnknown>& item) const = 0;
  // False for an empty or missing collection.
  virtual bool ContainsAll(const KPtr<IKCollection>& collection) const = 0;
  virtual bool AddAll(const KPtr<IKCollection>& collection) = 0;    // it was not empty
  virtual bool RemoveAll(const KPtr<IKCollection>& collection) = 0; // something was removed
};

// Maps keys to values, comparing keys with Equals (a linear search, no hashing).
class IKHashMap : public virtual IKClonnable {
public:
  virtual KPtr<IKUnknown> Get(const KPtr<IKUnknown>& key) const = 0; // none when absent
  virtual void Put(const KPtr<IKUnknown>& key, const KPtr<IKUnknown>& value) = 0;
  virtual KPtr<IKCollection> GetKeys() const = 0;   // read-only, follows the map
  virtual KPtr<IKCollection> GetValues() const = 0; // read-only, follows the map
  virtual int GetCount() const = 0;
  virtual bool Remove(const KPtr<IKUnknown>& key) = 0;
  virtual void Clear() = 0;
};

// Walks a collection from its first element; it keeps the collection alive.
class TKIterator : public TKAbstractObject, public virtual IKIterator {
public:
  explicit TKIterator(KPtr<IKCollection> collection) : collection_(std::move(collection)) {}

  bool HasNext() override;
  KPtr<IKUnknown> Next() override;

private:
  KPtr<IKCollection> collection_;
  int position_ = 0;
};

// The ordered collection. Indices outside the elements raise EListError.
class TKCollection : public TKAbstractObject, public virtual IKCollection {
public:
  TKCollection() = default;

  // Clonable elements are cloned, the others shared.
  KPtr<IKUnknown> Clone() const override;
  // "[" + the elements' texts joined with "," + "]".
  std::string ToString() const override;

  KPtr<IKUnknown> Get(int index) const override;
  void Put(int index, const KPtr<IKUnknown>& item) override;
  int IndexOf(const KPtr<IKUnknown>& item) const override;
  int GetCount() const override { return static_cast<int>(items_.size()); }
  KPtr<IKIterator> GetIterator() override;
  KPtr<IKUnknown> First() const override { return Get(0); }
  KPtr<IKUnknown> Last() const override { return Get(GetCount() - 1); }
  int Add(const KPtr<IKUnknown>& item) override;
  void Insert(int index, const KPtr<IKUnknown>& item) override;
  int Remove(const KPtr<IKUnknown>& item) override;
  void Exchange(int index1, int index2) override;
  void Delete(int index) override;
  void Clear() override; // also releases the storage
  bool Contains(const KPtr<IKUnknown>& item) const override { return IndexOf(item) >= 0; }
  bool ContainsAll(const KPtr<IKCollection>& collection) const override;
  bool AddAll(const KPtr<IKCollection>& collection) override;
  bool RemoveAll(const KPtr<IKCollection>& collection) override;

  int Capacity() const noexcept { return capacity_; }

private:
  void GrowIfFull();

  std::vector<KPtr<IKUnknown>> items_;
  int capacity_ = 0;
};

// A read-only view of a collection: reads pass through, so the view shows
// later changes of the collection; changes raise EInvalidOperation.
class TKUnmodifiableCollection : public TKAbstractObject, public virtual IKCollection {
public:
  explicit TKUnmodifiableCollection(KPtr<IKCollection> collection)
      : collection_(std::move(collection)) {}

  // Another view over the same collection.
  KPtr<IKUnknown> Clone() const override;
  std::string ToString() const override { return collection_->ToString(); }

  KPtr<IKUnknown> Get(int index) const override { return collection_->Get(index); }
  int IndexOf(const KPtr<IKUnknown>& item) const override { return collection_->IndexOf(item); }
  int GetCount() const override { return collection_->GetCount(); }
  KPtr<IKIterator> GetIterator() override;
  KPtr<IKUnknown> First() const override { return collection_->First(); }
  KPtr<IKUnknown> Last() const override { return collection_->Last(); }
  bool Contains(const KPtr<IKUnknown>& item) const override { return collection_->Contains(item); }
  bool ContainsAll(const KPtr<IKCollection>& collection) const override {
    return collection_->ContainsAll(collection);
  }

  void Put(int index, const KPtr<IKUnknown>& item) override;
  int Add(const KPtr<IKUnknown>& item) override;
  void Insert(int index, const KPtr<IKUnknown>& item) override;
  int Remove(const KPtr<IKUnknown>& item) override;
  void Exchange(int index1, int index2) override;
  void Delete(int index) override;
  void Clear() override;
  bool AddAll(const KPtr<IKCollection>& collection) override;
  bool RemoveAll(const KPtr<IKCollection>& collection) override;

private:
  KPtr<IKCollection> collection_;
};

// The map: keys and values in two collections, the value of the key at
// position i at position i. A clone copies both collections (cloning
// clonable keys and values) and has views of its own.
class TKHashMap : public TKAbstractObject, public virtual IKHashMap {
public:
  TKHashMap();

  KPtr<IKUnknown> Clone() const override;

  KPtr<IKUnknown> Get(const KPtr<IKUnknown>& key) const override;
  // A present key keeps its stored key object and gets the new value.
  void Put(const KPtr<IKUnknown>& key, const KPtr<IKUnknown>& value) override;
  KPtr<IKCollection> GetKeys() const override { return keysView_; }
  KPtr<IKCollection> GetValues() const override { return valuesView_; }
  int GetCount() const override { return keys_->GetCount(); }
  bool Remove(const KPtr<IKUnknown>& key) override;
  void Clear() override;

private:
  void Attach(KPtr<TKCollection> keys, KPtr<TKCollection> values);

  KPtr<TKCollection> keys_;
  KPtr<TKCollection> values_;
  KPtr<IKCollection> keysView_;
  KPtr<IKCollection> valuesView_;
};

} // namespace kelvo
