#pragma once
// Registers the UI component types with a component registry, so that templates and scene files can name
// them: "RectTransform", "Canvas", "CanvasGroup", "Image", "RawImage", "Text", "Button", "SpriteRenderer",
// "GraphicRaycaster", "Camera", "MeshFilter", "MeshRenderer", "CanvasRenderer".
// Each reads its settings through its Configure (see its header). "RectTransform" turns the object's
// transform into one and reads "anchoredPosition", "sizeDelta", "anchorMin", "anchorMax" and "pivot" (each
// [x, y]; the anchored position defaults to 0, the element's anchor point). Assets named in settings are stored as
// names; the code instantiating the template resolves them.
namespace engine {

class ComponentRegistry;

void RegisterUiComponents(ComponentRegistry& registry);

} // namespace engine
