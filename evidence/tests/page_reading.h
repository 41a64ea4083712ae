/*
 * Replays a page's drawing operations in order, much as a PDF viewer would, and collects what they
 * paint. read_page makes one pass: colours, line width, the current path and the current text run
 * sit in local variables, and each paint operation turns them into a line, a shape or a box. Text
 * takes its own way, from BeginText to EndText. The resulting PageContent owns copies of
 * everything, so it can be searched after the page is gone.
 */
#pragma once
// Reads a page's operation list back as the elements a person sees: text
// runs, stroked lines, filled or stroked polygons (circles) and boxes.

#include <cmath>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "evidence/pdf_page.h"

namespace kestrove::testing {

struct TextRun {
  float x = 0, y = 0;
  CertFont font = CertFont::Helvetica;
  float size = 0;
  CertColour colour = CertColour::Ink;
  std::string text;
};

struct StrokedLine {
  float x1, y1, x2, y2;
  CertColour colour;
  float width;
};

// A closed path: its vertices and how it was painted.
struct Shape {
  std::vector<PdfPoint> points;
  std::optional<CertColour> fill;
  std::optional<CertColour> outline;
  float width = 0;
  // For a 40-vertex circle: centre and radius.
  float cx() const {
    float s = 0;
    for (auto& p : points) s += p.x;
    return s / points.size();
  }
  float cy() const {
    float s = 0;
    for (auto& p : points) s += p.y;
    return s / points.size();
  }
  // Takes the first vertex to lie level with the centre and to its right, so the horizontal
  // distance alone is the radius: centre 100, first vertex 112, radius 12.
  float radius() const { return points.empty() ? 0 : points[0].x - cx(); }
};

struct Box {
  float x, y, width, height;
  CertColour fill, outline;
  float width_pt;
};

struct PageContent {
  std::vector<TextRun> texts;
  std::vector<StrokedLine> lines;
  std::vector<Shape> shapes;
  std::vector<Box> boxes;

  // Matches a whole run exactly and gives the earliest one painted. The pointer leads into
  // `texts`, so it lasts only while this PageContent lives and `texts` is unchanged.
  const TextRun* find_text(const std::string& text) const {
    for (const auto& t : texts)
      if (t.text == text) return &t;
    return nullptr;
  }
  std::vector<Shape> circles(float radius) const {
    std::vector<Shape> out;
    for (const auto& s : shapes)
      if (s.points.size() == 40 && std::fabs(s.radius() - radius) < 1e-3f) out.push_back(s);
    return out;
  }
};

inline PageContent read_page(const PdfPage& page) {
  PageContent c;
  std::optional<CertColour> fill, stroke;
  float width = 1.0f;
  TextRun run;
  std::vector<PdfPoint> path;
  bool closed = false;
  bool has_rect = false;
  pdf_op::Rectangle rect;
  for (const PdfOp& op : page.ops) {
    if (auto* p = std::get_if<pdf_op::BeginText>(&op)) {
      (void)p;
      // Starting afresh keeps the last block's position, font and text out of this one.
      run = TextRun{};
    } else if (auto* p = std::get_if<pdf_op::TextPosition>(&op)) {
      run.x = p->x;
      run.y = p->y;
    } else if (auto* p = std::get_if<pdf_op::SetFont>(&op)) {
      run.font = p->font;
      run.size = p->size;
    } else if (auto* p = std::get_if<pdf_op::ShowText>(&op)) {
      run.text = p->text;
      // The fill colour outlives text blocks, so a run may take one set long before it.
      run.colour = fill.value_or(CertColour::Ink);
    } else if (std::holds_alternative<pdf_op::EndText>(op)) {
      // One block gives one run: a further ShowText in the same block would replace the text.
      c.texts.push_back(run);
    } else if (auto* p = std::get_if<pdf_op::FillColour>(&op)) {
      fill = p->colour;
    } else if (auto* p = std::get_if<pdf_op::StrokeColour>(&op)) {
      stroke = p->colour;
    } else if (auto* p = std::get_if<pdf_op::LineWidth>(&op)) {
      width = p->width;
    } else if (auto* p = std::get_if<pdf_op::MoveTo>(&op)) {
      // Replaces the path instead of adding to it, so only the latest subpath is held.
      path = {{p->x, p->y}};
      closed = false;
    } else if (auto* p = std::get_if<pdf_op::LineTo>(&op)) {
      path.push_back({p->x, p->y});
    } else if (std::holds_alternative<pdf_op::ClosePath>(op)) {
      closed = true;
    } else if (auto* p = std::get_if<pdf_op::Rectangle>(&op)) {
      rect = *p;
      has_rect = true;
    } else {
      // Operations with no branch above land here as paint operations; one that is neither Stroke
      // nor Fill counts as both. A new operation type that paints nothing needs its own branch.
      const bool f = !std::holds_alternative<pdf_op::Stroke>(op);
      const bool s = !std::holds_alternative<pdf_op::Fill>(op);
      if (has_rect) {
        c.boxes.push_back({rect.x, rect.y, rect.width, rect.height, *fill, *stroke, width});
        has_rect = false;
      } else if (!closed && path.size() == 2 && s && !f) {
        c.lines.push_back({path[0].x, path[0].y, path[1].x, path[1].y, *stroke, width});
      } else {
        // Closed paths, filled paths and those without exactly two points. The side not painted
        // stays empty.
        Shape shape{path, std::nullopt, std::nullopt, 0};
        if (f) shape.fill = fill;
        if (s) {
          shape.outline = stroke;
          shape.width = width;
        }
        c.shapes.push_back(shape);
      }
      // Painting uses up the path, while colours and width carry on to later operations.
      path.clear();
    }
  }
  return c;
}

}  // namespace kestrove::testing
