/*
 * Draws a read-only help window from three fixed tables of topics. In each frame the body draws
 * the tab strip first, so a click there already decides which topics are drawn below it. The
 * caller's HelpDialog holds the lasting state: the open flag and the tab index, which ties the
 * names, the tables and the measuring together. The page is laid out twice, once as arithmetic to
 * size the scroll area and once for real, so a change to the drawing of topics needs the same
 * change in the measuring.
 */
#include "dialogs/help.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <iterator>

#include "app/about.h"
#include "dialogs/modal.h"
#include "theme/fonts.h"
#include "theme/style.h"
#include "theme/ui.h"
#include "theme/widgets.h"

namespace kestrove::gui {

namespace {

// Drawn from top to bottom in this order, and also the page for an index past the last tab. The
// entries view string literals, so the spans handed out stay valid for the whole run. A longer
// text here can make the window taller under the other tabs too, because the tallest page sets the
// height.
constexpr HelpTopic kAppTopics[] = {
    {"Sessions",
     "A session is a folder you've told Quillcast to watch \u2014 usually a DAW project. Start one "
     "from \u201cNew session\u201d or \u201cOpen existing\u2026\u201d in the sidebar. Your files "
     "stay exactly where they are; Quillcast never moves, renames, or edits anything inside the "
     "folder itself."},
    {"Signing a take",
     "Open a session and click \u201cSign this take.\u201d That seals the current state of your "
     "project file \u2014 and any newly bounced audio you confirm \u2014 into the signed history, "
     "stamped with the time and your identity. Add a short note describing what changed; it "
     "becomes part of the permanent record. There's no limit on how often you sign \u2014 every "
     "deliberate save is a good time."},
    {"Your signing key",
     "Your signature comes from a private key generated on this computer and held in its secure "
     "storage \u2014 the desktop's keyring (Secret Service: GNOME Keyring, KWallet). It's never "
     "written to disk in plain text and never leaves this machine on its own. Back it up from a "
     "session's Identity section (\u201cBack up my key\u201d) and keep the file somewhere else "
     "entirely \u2014 a password manager, another drive. Without a backup, a dead disk means "
     "starting a new key with a visible gap in your history."},
    {"The Overview screen",
     "The dashboard icon in the header opens Overview \u2014 everything across every session that "
     "needs a look: an unreachable folder, unsigned changes, a key with no backup, a session "
     "that's gone quiet. Each item comes with a one-click fix. An empty queue means the record is "
     "caught up."},
    {"Appearance",
     "The gear icon opens Settings, including six color themes \u2014 pick whichever suits your "
     "studio and the light in the room. Themes only ever change color; nothing about layout or how "
     "the app works is different between them."},
    {"Privacy",
     "Quillcast makes zero network calls. Nothing about your sessions, your files, or your signing "
     "key is sent anywhere \u2014 the signed history lives entirely on this computer, in a local "
     "folder (~/.kestrove) and this machine's secure storage. The only way anything leaves your "
     "computer is if you choose to share an evidence pack yourself."},
    {"Alpha build",
     "This is an early alpha, shared with a small group of testers ahead of a wider release. "
     "Please keep the build, screenshots of unreleased features and these notes within the "
     "group you were invited into. Found a bug or have feedback? Email "
     "feedback@quillcast.example \u2014 every report shapes what ships next."},
};

// Belongs to index 1: only that number links the table to the second name in kHelpTabNames, so
// reordering the names means changing the switch in help_topics too.
constexpr HelpTopic kBackgroundTopics[] = {
    {"What it's for",
     "Clicking \u201cSign this take\u201d by hand covers deliberate saves well, but a project file "
     "can change many times in a session. A background watcher can sign automatically as you work, "
     "so nothing between deliberate takes goes unrecorded."},
    {"A separate install",
     "This runs as its own small background service, outside the main app \u2014 not something you "
     "start or stop from here. It isn't included in this alpha build. If you'd like early access "
     "to it, say so in your feedback; in the meantime, signing takes by hand from this app "
     "produces exactly the same kind of signed entry."},
};

// Belongs to index 2. Its four topics have three kBetweenTopics gaps, since none follows the last.
constexpr HelpTopic kEvidenceTopics[] = {
    {"What's in a pack",
     "An evidence pack is a folder you can hand to anyone \u2014 a lawyer, a label, a collaborator "
     "\u2014 without them installing anything. It includes a two-page certificate (a "
     "plain-language summary plus the technical fingerprints), a verify.txt with step-by-step "
     "instructions, and, if you chose to include them, copies of the project file and audio as "
     "they existed at the moment you signed."},
    {"Building one",
     "Open a session, choose Evidence pack, pick which signed take to build it from and which "
     "files to include, then choose where to save it. The certificate and fingerprints are always "
     "included \u2014 only the tangible file copies are optional."},
    {"Checking one without this app",
     "verify.txt explains, in plain steps, how to confirm a pack's contents match its signature "
     "and haven't been altered \u2014 using only a hash tool anyone already has, no Quillcast "
     "install required. That's the point: the proof stands on its own."},
    {"When to build one",
     "Whenever you might need to show your work later \u2014 before sharing a mix outside your "
     "studio, when a dispute comes up, or just to have on hand for a session you're proud of."},
};

// Sizes in points. The last three are shared by help_topic_page and help_topic_page_height, which
// keeps the drawn and the measured page in step.
constexpr float kTabTextSize = 13;
constexpr float kTabGap = 18;
constexpr float kTopicTitleSize = 11;
constexpr float kTitleToText = 5;
constexpr float kBetweenTopics = 16;

}  // namespace

// Returns a span because the tables differ in length. With an index such as 7 the App topics
// appear, but the strip marks no label as selected.
std::span<const HelpTopic> help_topics(std::uint8_t tab) {
  switch (tab) {
    case 1:
      return kBackgroundTopics;
    case 2:
      return kEvidenceTopics;
    default:
      return kAppTopics;
  }
}

// Writes the choice straight into the caller's index. The clicked label was drawn before its click
// is handled, so it takes the selected look when next drawn, while the page below changes at once.
void help_tab_strip(std::uint8_t& help_tab, const Palette& p) {
  // SameLine's second argument replaces the usual item spacing, so that spacing is added back
  // here: with a spacing of 8, labels stand 26 points apart.
  const float gap = ImGui::GetStyle().ItemSpacing.x + kTabGap;
  for (std::uint8_t tab = 0; tab < 3; ++tab) {
    const std::string_view name = kHelpTabNames[tab];
    const bool selected = tab == help_tab;
    // The two faces differ in width, so each label is measured in the face it is drawn in. Labels
    // to the right of the selected one can shift when the choice changes.
    const FontRef f =
        selected ? font(FontFace::ExtraBold, kTabTextSize) : font(FontFace::SemiBold, kTabTextSize);
    const Color color = selected ? p.accent : tint(p.ink, 0.63f);
    // The name doubles as the label's id, so the tab names must differ from one another.
    const Response r = allocate(name, text_size(name, f), Sense::Click);
    if (r.visible) {
      ImGui::GetWindowDrawList()->AddText(f.font, f.size, r.min, im_color(color), name.data(),
                                          name.data() + name.size());
    }
    // Recorded even when the label is clipped away and not drawn; the record's visible flag tells
    // the two cases apart.
    ItemRecord rec = make_record("tab", name, r.min, r.max, name, color);
    rec.face = selected ? FontFace::ExtraBold : FontFace::SemiBold;
    rec.font_size = kTabTextSize;
    rec.enabled = r.enabled;
    rec.visible = r.visible;
    record_item(std::move(rec));
    if (r.clicked && r.enabled) help_tab = tab;
    // Not after the last label, so that whatever follows the strip starts on a new line.
    if (tab < 2) ImGui::SameLine(0, gap);
  }
}

void help_topic_page(std::uint8_t help_tab, const Palette& p) {
  const std::span<const HelpTopic> topics = help_topics(help_tab);
  for (std::size_t i = 0; i < topics.size(); ++i) {
    caps_label(p, topics[i].title, tint(p.ink, 0.53f), kTopicTitleSize);
    add_space(kTitleToText);
    wrapped_label(topics[i].text, font(TextStyle::Body), tint(p.ink, 0.8f));
    // No gap after the last topic; help_topic_page_height leaves it out too.
    if (i + 1 < topics.size()) add_space(kBetweenTopics);
  }
}

// Follows help_topic_page item by item without drawing. With a spacing of 4, a topic of title 11
// and text 40 ends at 60: the title moves y to 15, the gap to 20, the text to 64, and the spacing
// after it is not counted.
float help_topic_page_height(std::uint8_t help_tab, float width) {
  // Lays the page out as the toolkit does: each item is followed by the item
  // spacing, and each new line starts on a whole point.
  const float spacing = ImGui::GetStyle().ItemSpacing.y;
  const FontRef body = font(TextStyle::Body);
  const std::span<const HelpTopic> topics = help_topics(help_tab);
  float y = 0;
  float bottom = 0;
  // Rounding down happens after the spacing is added, so fractions don't pile up: from y = 0, a
  // height of 13.6 with a spacing of 4 gives the next line at 17 and a bottom of 13.
  auto item = [&](float h) {
    const float next = std::floor(y + h + spacing);
    bottom = std::max(bottom, next - spacing);
    y = next;
  };
  for (std::size_t i = 0; i < topics.size(); ++i) {
    item(font(FontFace::Regular, kTopicTitleSize).size);
    y += kTitleToText;
    const std::string_view text = topics[i].text;
    // The toolkit takes a wrap width of 0 as "don't wrap", which would measure a long text as a
    // single line; hence the floor of 1.
    item(body.font
             ->CalcTextSizeA(body.size, FLT_MAX, std::max(1.0f, width), text.data(),
                             text.data() + text.size())
             .y);
    if (i + 1 < topics.size()) y += kBetweenTopics;
  }
  // The end of the last item without its trailing spacing, or 0 for a tab without topics.
  return bottom;
}

// The strip has to come before the topics, because it may change help_tab in this very call.
void help_dialog_body(std::uint8_t& help_tab, const Palette& p) {
  help_tab_strip(help_tab, p);
  add_space(10);
  {
    // A 1-point rule along the top of a zero-height strip.
    const float width = ImGui::GetContentRegionAvail().x;
    // Takes no height of its own; the line is painted over the strip's top edge, and the half
    // point below centres it on a row of pixels.
    const Response r = allocate("help-rule", ImVec2(width, 0), Sense::Hover);
    const Color color = tint(p.ink, p.hairline);
    if (r.visible) {
      ImGui::GetWindowDrawList()->AddLine(ImVec2(r.min.x, r.min.y + 0.5f),
                                          ImVec2(r.min.x + width, r.min.y + 0.5f), im_color(color),
                                          1.0f);
    }
    record_item(
        make_record("rule", "help-rule", r.min, ImVec2(r.min.x + width, r.min.y), "", color));
  }
  add_space(16);
  // As tall as the tallest tab's topics (at most 360): choosing a tab never
  // changes the window's size, so nothing moves under the pointer.
  const float width = ImGui::GetContentRegionAvail().x;
  float tallest = 0;
  // Measures all the tabs again in each frame, so the height follows a change of font or width
  // without any cache to reset.
  for (std::uint8_t tab = 0; tab < std::size(kHelpTabNames); ++tab) {
    tallest = std::max(tallest, help_topic_page_height(tab, width));
  }
  // Rounded up so that a fraction can't leave the area shorter than its page and bring up a scroll
  // bar: 203.4 becomes 204, while 412.2 is held at 360 and scrolls.
  const float height = std::min(kHelpTopicsMaxHeight, std::ceil(tallest));
  if (ImGui::BeginChild("##help-topics", ImVec2(width, height), false)) {
    help_topic_page(help_tab, p);
  }
  // Needed whatever BeginChild returned. It also makes the scroll area the last item, which is
  // where the rectangle recorded next comes from.
  ImGui::EndChild();
  record_item(make_record("scroll", "help-topics", ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                          "", p.ink));
}

// Doesn't look at help.help_open, so the caller calls it only while the flag is set. After a
// backdrop click or Escape it returns true with the flag still set, and clearing it is left to the
// caller.
bool show_help_dialog(HelpDialog& help, const Palette& p) {
  DialogSettings settings;
  settings.modal_id = kHelpModalId;
  settings.width = kHelpDialogWidth;
  settings.kicker = "Help";
  settings.kicker_color = tint(p.ink, 0.53f);
  settings.title = "How this works";
  settings.body_margins = Margins{22, 22, 16, 16};
  // The callbacks hold references to the arguments, which is fine because the shell runs them
  // before it returns.
  return show_modal_dialog(
      settings, p, [&] { help_dialog_body(help.help_tab, p); },
      [&](FooterRow& row) { show_close_footer(row, p, help.help_open); });
}

}  // namespace kestrove::gui
