// The editable query dataset: edits, inserts and deletes made through the
// generic dataset machinery go into the cached result set, whose resolver
// writes them to the server at once or, with cached updates, when applied.
#pragma once

#include <functional>
#include <string>

#include "kelvo/component/KAbstractRODataset.h"
#include "kelvo/component/KSequence.h"
#include "kelvo/component/KUpdateSql.h"
#include "kelvo/dbc/KDbcCachedResultSet.h"

namespace kelvo {

enum TKUpdateMode { umUpdateChanged, umUpdateAll };
enum TKWhereMode { wmWhereKeyOnly, wmWhereAll };

// An error while applying cached updates; the handler's action decides as for OnPostError.
using TKApplyUpdateErrorEvent =
    std::function<void(TDataSet* dataSet, EDatabaseError& error, TDataAction& action)>;
using TKUpdateRecordEvent = std::function<void(TDataSet* dataSet, TUpdateKind kind, bool& handled)>;

class TKAbstractDataset : public TKAbstractRODataset {
public:
  explicit TKAbstractDataset(TComponent* owner = nullptr);
  ~TKAbstractDataset() override;

  // --- properties ---
  TKUpdateMode UpdateMode() const noexcept { return updateMode_; }
  // Closes an open dataset: the next open prepares with the new setting.
  // With cached updates pending it raises EKDatabaseError and changes nothing.
  void SetUpdateMode(TKUpdateMode value);
  TKWhereMode WhereMode() const noexcept { return whereMode_; }
  void SetWhereMode(TKWhereMode value);
  bool CachedUpdates() const noexcept { return cachedUpdates_; }
  // Turning cached updates off on an open dataset posts what is pending.
  void SetCachedUpdates(bool value);
  TKUpdateSQL* UpdateObject() const noexcept { return updateObject_; }
  void SetUpdateObject(TKUpdateSQL* value);
  TKSequence* Sequence() const noexcept { return sequence_; }
  void SetSequence(TKSequence* value);
  const std::string& SequenceField() const noexcept { return sequenceField_; }
  void SetSequenceField(const std::string& value) { sequenceField_ = value; }

  // --- cached updates ---
  // Posts an edit in progress, then writes every pending change, oldest first.
  // A failure raises EKDatabaseError and leaves that change and the later ones
  // pending. Inside a transaction the written changes are pending again when
  // it is rolled back or lost with the connection.
  void ApplyUpdates();
  // Ends a round of cached updates: nothing stays pending (what is left is applied).
  void CommitUpdates();
  // Cancels an edit in progress and undoes every pending change.
  void CancelUpdates();
  bool UpdatesPending() const;

  // Stored with the component; the cached result set writes without them.
  TKApplyUpdateErrorEvent OnApplyUpdateError;
  TKUpdateRecordEvent OnUpdateRecord;
  TDataSetNotifyEvent BeforeApplyUpdates;
  TDataSetNotifyEvent AfterApplyUpdates;

  // The provider's write of one delta record: modify or delete the row found
  // by the key fields ("KeyFields" of Properties, else every key-usable data
  // field) with the delta's old values, or append one; the delta's new
  // values are copied, an Unassigned one skipped. False when the row is not
  // found or the write fails (the dataset is left as it was, the provider
  // writes the row itself then), and with cached updates on, which would only
  // hold the change back. The dataset's active state, ReadOnly and position
  // are restored afterwards.
  bool PSUpdateRecord(TUpdateKind updateKind, TDataSet* delta) override;

  // The open result set as a cached one (none while closed).
  const KPtr<IKCachedResultSet>& EditableResult() const noexcept { return editableResult_; }

protected:
  KPtr<IKPreparedStatement> PrepareQueryStatement(const std::string& sql,
                                                  const TStrings& properties) override;
  KPtr<IKResultSet> OpenQueryResult(const std::string& sql, int maxRows) override;

  void InternalEdit() override {}
  void InternalAddRecord(TRecordBuffer buffer, bool append) override;
  void InternalPost() override;
  void InternalDelete() override;
  void InternalCancel() override;
  void InternalClose() override;
  // Reopening would drop pending cached updates: raises EKDatabaseError then.
  void InternalRefresh() override;
  void Notification(TComponent* component, TOperation operation) override;

  // Writes the active buffer into its row of the cached result set.
  void WriteEditedRow();

private:
  // Runs a write of the cached result set; a driver error becomes EKDatabaseError.
  template <class Write> void RunWrite(Write&& write);
  // Raises EKDatabaseError with message while cached updates are pending.
  void RequireNothingPending(const std::string& message) const;
  // PSUpdateRecord's write on an open, live dataset in browse mode.
  bool WriteDeltaRecord(TUpdateKind updateKind, TDataSet& delta);
  void UseRecordBuffer(TRecordBuffer buffer);
  // The row at VisiblePos drops out of VisibleRows when it no longer passes AcceptRow.
  bool DropRowIfHidden(int row);

  TKUpdateMode updateMode_ = umUpdateChanged;
  TKWhereMode whereMode_ = wmWhereKeyOnly;
  bool cachedUpdates_ = false;
  TKUpdateSQL* updateObject_ = nullptr;
  TKSequence* sequence_ = nullptr;
  std::string sequenceField_;
  KPtr<IKCachedResultSet> editableResult_;
  KPtr<IKCachedResolver> defaultResolver_;
};

} // namespace kelvo
