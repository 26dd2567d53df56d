// TuningControl.h
//
// The live-tunable numbers of the engine. Every number is a leaf of a tree
// addressed by dotted paths ("Tuning.Colors.ActiveAdd.r"); a leaf carries one
// value or a vector of values and its editing rules (step, limits, precision,
// kind, named constants). The engine loads its defaults from the built-in
// tuning text (resource CONTROLFILE 108), takes the addresses of values by
// path and reads them every frame, and binds change handlers that run when a
// value is edited. Binding a handler returns a CBinding: the handler stays
// bound exactly as long as that object lives, so whoever owns what a handler
// captures keeps its bindings beside it and the handler goes with it. The tree is written back as a tuning text to a values file
// with five backups.
//
// The control also keeps the state of the on-screen panel: the current row,
// the filter and the details flag. The panel draws the tree as indented rows
// around the current row (DrawPanel, onto a CPanelCanvas; TuningPanelText.h
// puts it into the overlay's text batch) and is driven by the keyboard alone
// (OnKeyDown with a Windows virtual-key code).
//
// Addresses of values stay valid for the life of the control: nothing
// removes a node, a redefined leaf reuses its values, and a value the panel
// erases is retired, not freed.
//
// Main thread only; no locks.
#pragma once

#include <stdint.h>

#include <cstdio>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Engine/Utils/TextPattern.h"

class TuningControl
{
public:
  class CNode;
  class CBranch;
  class CLeaf;
  class CValue;
  class CStructLoader;
  class CVisibleFilter;

  typedef std::vector<std::string> TParts;

  enum
  {
    kKindFloat = 0,
    kKindInt = 1,
    kKindBool = 2
  };

  // A colour of the panel: red, green, blue, alpha in 0..1.
  struct TColour
  {
    float r, g, b, a;
  };

  // How the panel looks, read from tuning values (ReadPanelStyle).
  struct CPanelStyle
  {
    TColour m_ActiveAdd;   // added to the colours of the current row
    TColour m_Branch;
    TColour m_Leaf;
    TColour m_Value;
    TColour m_Details;
    TColour m_Background;
    TColour m_Filter;      // the head line: filter text
    TColour m_Path;        // the head line: current path
    bool m_bBackground;
    float m_fMarginX;      // pixels around every text run's background
    float m_fMarginY;
    int m_nTabShift;       // pixels of indentation per tree level
    float m_fFontScale;
    float m_fPosX;         // where the current row is drawn
    float m_fPosY;
    int m_nRowsShown;      // rows drawn above and below the current row
  };

  // Where the panel draws: texts are queued (and appear when the batch is
  // drawn), background rectangles are filled at once.
  class CPanelCanvas
  {
  public:
    virtual ~CPanelCanvas() {}
    // The font's line height in pixels.
    virtual int GetLineHeight() const = 0;
    // Queues a text with its top-left corner at (x, y); returns its width in
    // whole pixels.
    virtual int AddText(const std::string &text, float x, float y, const TColour &colour,
                        float scale) = 0;
    virtual void FillRect(int left, int top, int right, int bottom, const TColour &colour) = 0;
  };

  struct CNamedConstant
  {
    std::string m_strName;
    float m_fValue;
  };

  // Editing rules of a leaf.
  struct CDescription
  {
    CDescription() { Reset(); }
    void Reset();
    // int: step and precision exponents at least 0; bool: both 0.
    void Normalize();

    int m_nStepExponent;       // the step is 10^exponent
    int m_nPrecisionExponent;  // values closer than 10^exponent / 2 are equal
    float m_fMax;
    bool m_bHasMax;
    float m_fMin;
    bool m_bHasMin;
    std::vector<CNamedConstant> m_Constants;
    int m_nKind;
    bool m_bVector;
    bool m_bCommented;
  };

  // One value of a leaf.
  class CValue
  {
  public:
    CValue(const CDescription *description, float value, bool namesAllowed);

    int FindConstantIndex() const;
    void SetClamped(float value);
    void Clamp();
    std::string GetText() const;
    bool CommitEdit();

    float *GetValuePtr();
    bool IsUsed() const { return m_bUsed; }
    float GetSaved() const { return m_fSaved; }
    float GetFloat() const { return m_fValue; }
    int GetInt() const;
    bool GetBool() const;
    bool IsChanged() const;
    bool Equals(float value) const;
    std::string FormatValue() const;
    bool SetShowName(bool show);
    bool IsShowingName() const { return m_bShowName; }
    void AppendEditChar(char c) { m_strEdit += c; }
    const std::string &GetEditText() const { return m_strEdit; }
    void SetValue(float value) { m_fValue = value; }
    void SetUsed(bool used) { m_bUsed = used; }
    bool AreNamesAllowed() const { return m_bNamesAllowed; }

  private:
    friend class CLeaf;
    // Copies everything but the description pointer.
    void AssignData(const CValue &other);

    float m_fSaved;
    float m_fValue;
    bool m_bUsed;
    const CDescription *m_pDescription;
    bool m_bShowName;
    bool m_bNamesAllowed;
    std::string m_strEdit;
  };

  // A row of the panel: the node, the value index within a leaf (-1 for a
  // vector leaf's head row) and the dotted path.
  struct CRowRef
  {
    CNode *m_pNode;
    int m_nEntry;
    std::string m_strPath;
  };

  class CNode
  {
  public:
    CNode() : m_bExpanded(false), m_bActive(false) {}
    CNode(const CNode &) = delete;
    CNode &operator=(const CNode &) = delete;
    virtual ~CNode() {}

    virtual int GetKind() const = 0;  // 0 branch, 1 leaf
    virtual void SetExpanded(bool expanded) { m_bExpanded = expanded; }
    virtual bool IsExpanded() const { return m_bExpanded; }
    virtual int CountRows() const = 0;
    virtual CRowRef GetRow(int row, const std::string &path) = 0;
    // Draws the node's rows that lie within the panel's window around the
    // current row; row and depth are the node's own (the root: 0, 0).
    virtual void Draw(CPanelCanvas &canvas, const CPanelStyle &style, int row, int depth,
                      const std::string &name, int currentRow, bool details) const = 0;
    // Lines of the values file ("\n" line ends).
    virtual void WriteValues(std::string &out, const std::string &path) const = 0;
    virtual void WriteExpanded(std::string &out, const std::string &path) const = 0;
    virtual bool IsCommented() const = 0;
    virtual bool IsVisible() const = 0;
    virtual void SetCommented() = 0;
    virtual void SetVisible(bool visible) = 0;

    void SetActive(bool active) { m_bActive = active; }
    bool IsActive() const { return m_bActive; }

  protected:
    bool m_bExpanded;
    bool m_bActive;
  };

  class CLeaf : public CNode
  {
  public:
    CLeaf();

    int GetKind() const override { return 1; }
    int CountRows() const override;
    CRowRef GetRow(int row, const std::string &path) override;
    void Draw(CPanelCanvas &canvas, const CPanelStyle &style, int row, int depth,
              const std::string &name, int currentRow, bool details) const override;
    void WriteValues(std::string &out, const std::string &path) const override;
    void WriteExpanded(std::string &out, const std::string &path) const override;
    bool IsCommented() const override { return m_Description.m_bCommented; }
    bool IsVisible() const override { return !m_Description.m_bCommented && m_bVisible; }
    void SetCommented() override { m_Description.m_bCommented = true; }
    void SetVisible(bool visible) override { m_bVisible = visible; }
    bool GetVisibleFlag() const { return m_bVisible; }

    // New description and values; the value objects already held are reused
    // in place, so their addresses stay valid.
    void SetDescription(const CDescription &description, const std::vector<float> &values);
    void ReplaceDescription(const CDescription &description);

    // The accessors of the engine: each un-comments the leaf.
    std::vector<CValue *> GetEntries();
    std::vector<float> GetValues();
    float *GetValuePtr();
    // The same without side effects.
    size_t GetEntryCount() const { return m_Values.size(); }
    CValue &GetEntry(size_t index) { return *m_Values[index]; }
    const CValue &GetEntry(size_t index) const { return *m_Values[index]; }

    const CDescription &GetDescription() const { return m_Description; }
    bool IsArray() const { return m_Description.m_bVector; }
    void SetSelectedEntry(int index) { m_nSelectedEntry = index; }
    int GetSelectedEntry() const { return m_nSelectedEntry; }
    void ClearCommented() { m_Description.m_bCommented = false; }

    // "(..)", or for the current row the step and limits; nothing for bool
    // leaves. Returns the width drawn.
    int DrawDetails(CPanelCanvas &canvas, const CPanelStyle &style, int x, int y,
                    const TColour &colour, bool show) const;

    // The step exponent stays where ten to its power is a normal float.
    void ChangeStepExponent(int delta);
    void StepValue(int index, int direction);
    void InsertEntry(int index);
    void EraseEntry(int index);
    bool SetShowName(int index, bool show);
    bool IsShowingName(int index) const;
    bool HasChangedValues() const;

  private:
    CValue *NewValue(float value);
    void RetireLast();

    bool m_bVisible;
    CDescription m_Description;
    std::vector<std::unique_ptr<CValue>> m_Values;
    // Values taken out of the leaf, kept so that their addresses stay valid.
    std::vector<std::unique_ptr<CValue>> m_Retired;
    int m_nSelectedEntry;
  };

  class CBranch : public CNode
  {
  public:
    typedef std::list<std::pair<std::string, CBranch>> TBranches;
    typedef std::list<std::pair<std::string, CLeaf>> TLeaves;

    CBranch() : m_bPinned(false), m_bForcedOpen(false) {}

    int GetKind() const override { return 0; }
    void SetExpanded(bool expanded) override;
    bool IsExpanded() const override;
    int CountRows() const override;
    CRowRef GetRow(int row, const std::string &path) override;
    void Draw(CPanelCanvas &canvas, const CPanelStyle &style, int row, int depth,
              const std::string &name, int currentRow, bool details) const override;
    void WriteValues(std::string &out, const std::string &path) const override;
    void WriteExpanded(std::string &out, const std::string &path) const override;
    bool IsCommented() const override;
    bool IsVisible() const override;
    void SetCommented() override;
    void SetVisible(bool visible) override;

    TBranches &GetBranches() { return m_Branches; }
    TLeaves &GetLeaves() { return m_Leaves; }
    CBranch *FindChildBranch(const std::string &name);
    CLeaf *FindChildLeaf(const std::string &name);
    CLeaf *FindLeaf(const TParts &parts);
    CBranch *FindBranch(const TParts &parts);
    CLeaf *AddLeaf(const TParts &parts, const CDescription &description,
                   const std::vector<float> &values);
    void SetExpandedAll(bool expanded);
    void ClearActive();
    void ClearForcedOpen();
    bool HasForcedOpenBelow() const;
    void ExpandPath(const TParts &parts);
    int RowOfPath(const TParts &parts, int entry) const;
    void ApplyFilter(const TParts &terms);
    bool HasChangedValues() const;

    void SetPinned(bool pinned) { m_bPinned = pinned; }
    bool IsPinned() const { return m_bPinned; }
    bool IsForcedOpen() const { return m_bForcedOpen; }
    bool GetExpandedFlag() const { return m_bExpanded; }

  private:
    TBranches m_Branches;
    TLeaves m_Leaves;
    bool m_bPinned;
    bool m_bForcedOpen;
  };

  // The state the grammar's actions fill while one line of tuning text is
  // parsed.
  class CStructLoader
  {
  public:
    explicit CStructLoader(CBranch *root);
    ~CStructLoader();

    // Parses one line (mode 0: "#" lines are ignored, 1: "#" has no effect,
    // 2: "#" comments the leaf). False when no kind of line matched.
    bool ParseLine(const std::string &line, int mode);

    void AddPathPart(const std::string &name);
    void SetVector();
    void AddValue(float value);
    void SetStep(float step);
    void SetMin(float value);
    void SetMax(float value);
    void SetKind(const std::string &name);
    void SetPrecision(int precision);
    void SetConstantName(const std::string &name);
    void AddConstant(float value);
    void SetCommented();
    void StartBranchLine();
    void CommitLeaf();
    void ExpandAtPath();
    void SetSelectedPath();
    void Reset();
    const TParts &GetSelectedPath() const { return m_SelectedPath; }

  private:
    struct TGrammar;

    CBranch *m_pRoot;
    int m_nMode;
    CDescription m_Description;
    std::vector<float> m_Values;
    TParts m_PathParts;
    std::string m_strConstantName;
    TParts m_SelectedPath;
    bool m_bCommentMark;
    std::unique_ptr<TGrammar> m_pGrammar;
  };

  // The panel's filter: dotted names that must match, in order, names along a
  // path.
  class CVisibleFilter
  {
  public:
    explicit CVisibleFilter(CBranch *root) : m_pRoot(root) {}

    bool Clear();
    bool AppendChar(char c);
    bool SetText(const std::string &text);
    bool RemoveLastChar();
    bool Apply();
    bool Parse(const std::string &text);
    void AddTerm(const std::string &name);
    void RebuildText();
    const std::string &GetText() const { return m_strText; }
    const TParts &GetTerms() const { return m_Terms; }

  private:
    CBranch *m_pRoot;
    TParts m_Terms;
    std::string m_strText;
  };

  // The application's view of every change.
  class CChangeHandler
  {
  public:
    virtual void OnValueChanged(const std::string &path, float &value) = 0;
    virtual ~CChangeHandler() {}
  };

  // One bound handler, as returned by the AddChangeHandler calls. Dropping
  // it (destruction, Reset, or moving another binding over it) unbinds that
  // handler and no other, also after an alias rule moved it to another
  // path. It may outlive the control: it then unbinds nothing. Move-only;
  // an empty binding (default-constructed or moved from) holds nothing.
  class CBinding
  {
  public:
    CBinding() : m_nId(0) {}
    CBinding(CBinding &&other) noexcept;
    CBinding &operator=(CBinding &&other) noexcept;
    CBinding(const CBinding &) = delete;
    CBinding &operator=(const CBinding &) = delete;
    ~CBinding() { Reset(); }

    void Reset();
    // True while the handler is bound to a live control.
    bool IsBound() const;

  private:
    friend class TuningControl;
    CBinding(const std::shared_ptr<TuningControl *> &control, uint64_t id) : m_pControl(control), m_nId(id) {}

    std::weak_ptr<TuningControl *> m_pControl;
    uint64_t m_nId;
  };
  typedef std::vector<CBinding> TBindings;

  typedef std::function<void(float)> THandler1;
  typedef std::function<void(float, float)> THandler2;
  typedef std::function<void(float, float, float)> THandler3;
  typedef std::function<void(float, float, float, float)> THandler4;
  typedef std::function<void(float, float, float, float, float)> THandler5;

  TuningControl();
  virtual ~TuningControl();
  TuningControl(const TuningControl &) = delete;
  TuningControl &operator=(const TuningControl &) = delete;

  void SetChangeHandler(CChangeHandler *handler) { m_pChangeHandler = handler; }

  // Loading; each ends by expanding the root and selecting the last
  // selection line's path.
  bool LoadBuiltIn();
  bool LoadFile(const std::string &path, int mode);
  bool LoadFileOrResource(const std::string &path, int resourceId, int mode);
  // Defined with the storage (src/Storage/TuningStorageFile.cpp).
  bool LoadStorageFile(const std::string &path, int mode);
  // Parses the lines of a text (split at line feeds) until the first that
  // fails; the two closing steps are the caller's.
  bool ParseText(const std::string &text, int mode);

  // Values by dotted path.
  CLeaf *FindOrCreateLeaf(const std::string &path, bool vector);
  bool HasValue(const std::string &path);
  float *GetValue(const std::string &path);
  float *GetValueDefault(const std::string &path, float value);
  CValue *GetValueObject(const std::string &path, float value);
  std::vector<float> GetValues(const std::string &path);
  bool HasChangedValues() const { return m_Root.HasChangedValues(); }
  bool SaveValues(const std::string &path);

  // Change handlers and aliases. Each AddChangeHandler binds the handler,
  // calls it at once with the current values and returns the binding that
  // keeps it bound: the caller keeps it as long as what the handler writes
  // lives.
  [[nodiscard]] CBinding AddChangeHandler(const std::string &path, const THandler1 &handler);
  [[nodiscard]] CBinding AddChangeHandler2(const std::string &p1, const std::string &p2,
                                           const THandler2 &handler);
  [[nodiscard]] CBinding AddChangeHandler3(const std::string &p1, const std::string &p2,
                                           const std::string &p3, const THandler3 &handler);
  [[nodiscard]] CBinding AddChangeHandler4(const std::string &p1, const std::string &p2,
                                           const std::string &p3, const std::string &p4,
                                           const THandler4 &handler);
  [[nodiscard]] CBinding AddChangeHandler5(const std::string &p1, const std::string &p2,
                                           const std::string &p3, const std::string &p4,
                                           const std::string &p5, const THandler5 &handler);
  void SetValue(const std::string &path, float value);
  void CallAllHandlers();
  void CallHandlers(const std::string &path);
  // Alias rules take the engine's name patterns (TextPattern.h) matched
  // against whole paths; a pattern they do not support throws
  // std::invalid_argument. An alias's replacement is in the sed convention
  // (CTextPattern::FormatSed).
  void AddAlias(const std::string &expression, const std::string &replacement);
  std::string ApplyAliases(const std::string &path) const;
  // How many handlers (of one value or several) the path has.
  size_t GetHandlerCount(const std::string &path) const;

  // The panel's keys: a Windows virtual-key code, Ctrl and Shift read from
  // the keyboard state. Every value changed is reported through SetValue.
  void OnKeyDown(int key);
  void OnKeyDown(int key, bool control, bool shift);

  // The panel's drawing: the head line (current path and filter), then the
  // tree from the root.
  void DrawPanel(CPanelCanvas &canvas, const CPanelStyle &style) const;
  void DrawPathLine(CPanelCanvas &canvas, const CPanelStyle &style) const;
  // The style from the tuning values under the prefix (the overlay's is
  // "Tuning"); the font scale is multiplied by textScale. Missing values are
  // created (with 0, the font scale with 1).
  static CPanelStyle ReadPanelStyle(TuningControl &control, const std::string &prefix,
                                    float textScale = 1.0f);
  // One row's marker and name; returns the width drawn.
  static int DrawRow(CPanelCanvas &canvas, const CPanelStyle &style, int row, int depth,
                     const std::string &marker, const std::string &name, const TColour &colour,
                     int currentRow);
  // The base colour, or with the add colour added (each channel at most 1).
  static TColour ActiveColour(const TColour &base, const TColour &add, bool active);

  // Panel state.
  void Navigate(int delta);
  void SelectPath(const TParts &parts, int entry);
  void ExpandAll(bool expanded);
  CVisibleFilter &GetFilter() { return *m_pFilter; }
  CBranch &GetRoot() { return m_Root; }
  CNode *GetCurrentNode() const { return m_pCurrentNode; }
  int GetCurrentEntry() const { return m_nCurrentEntry; }
  const std::string &GetCurrentPath() const { return m_strCurrentPath; }
  int GetCurrentRow() const { return m_nCurrentRow; }
  bool GetDetails() const { return m_bDetails; }
  void SetDetails(bool details) { m_bDetails = details; }

  // Splits at every "." (empty parts stay).
  static TParts SplitPath(const std::string &path);
  static std::string JoinPath(const TParts &parts);

private:
  struct TPathResolver
  {
    CBranch *m_pRoot;
    TParts m_Scratch;
  };
  // A handler of one value, with the id of its binding.
  struct TSingleBinding
  {
    uint64_t m_nId;
    THandler1 m_Call;
  };
  // A binding of two to five values: the handler takes the values in path
  // order.
  struct TMultiBinding
  {
    uint64_t m_nId;
    std::vector<std::string> m_Paths;
    std::function<void(const float *)> m_Call;
  };
  struct TAliasRule
  {
    CTextPattern m_Expression;
    std::string m_strReplacement;
  };
  typedef std::multimap<std::string, TSingleBinding> THandlers1;
  typedef std::multimap<std::string, TMultiBinding> THandlersN;

  void FinishLoad();
  // The current leaf, and the current leaf when its row shows one value.
  CLeaf *CurrentLeaf() const;
  CLeaf *CurrentValueLeaf() const;
  void ReportLeaf(CLeaf *leaf);
  void ReselectCurrentPath();
  void OnShiftDelete();
  // The keys of the panel itself (filter, rows, tree, display); false for
  // any other key.
  bool OnPanelKey(int key, float *enableDraw);
  // The keys that edit the current row's value or step.
  void OnValueKey(int key);
  float ReadValue(const std::string &path);
  CBinding AddMultiBinding(TMultiBinding binding);
  CBinding NewBinding(const std::vector<std::string> &paths);
  // Unbinds what the binding of the id bound (CBinding::Reset).
  void RemoveBinding(uint64_t id);
  void CallBinding(const TMultiBinding &binding);
  void CallMultiHandlers(const std::string &path);

  std::unique_ptr<CStructLoader> m_pLoader;
  std::unique_ptr<TPathResolver> m_pResolver;
  std::unique_ptr<CVisibleFilter> m_pFilter;
  CBranch m_Root;
  CChangeHandler *m_pChangeHandler;
  CNode *m_pCurrentNode;
  int m_nCurrentEntry;
  std::string m_strCurrentPath;
  int m_nCurrentRow;
  bool m_bDetails;
  THandlers1 m_Handlers1;
  // Bindings of 2, 3, 4 and 5 values, at index count - 2.
  THandlersN m_HandlersN[4];
  std::vector<TAliasRule> m_AliasRules;
  // The paths each live binding is filed under (after alias moves), so that
  // a binding is unbound without a search through every map.
  std::map<uint64_t, std::vector<std::string>> m_BindingPaths;
  uint64_t m_nNextBindingId;
  // Bindings reach the control through this; it expires with the control.
  std::shared_ptr<TuningControl *> m_pLiveHandle;
};
