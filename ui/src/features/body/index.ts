// Message body rendering: the sanitiser profiles, the colour analysis, the
// body document and the frame that shows it.
export { MessageBodyFrame, FRAME_SANDBOX, INITIAL_FRAME_HEIGHT } from './MessageBodyFrame';
export type { BodyMessage, MessageBodyFrameProps } from './MessageBodyFrame';
export {
  sanitize_compose_html,
  sanitize_draft_html,
  sanitize_message_html,
  sanitize_signature_html,
  COMPOSE_PROFILE,
  MESSAGE_PROFILE,
  SIGNATURE_PROFILE,
  APP_MARKERS,
} from './sanitize';
export type { AppMarker } from './sanitize';
export {
  can_render_dark,
  strip_neutral_colors,
  parse_css_color,
  css_color_keyword,
  is_neutral_text_color,
  is_light_background,
  is_neutral_color,
  parse_style_declarations,
  declarations_allow_dark,
} from './colors';
export { quote_color_css, plain_text_html, plan_body, body_document, body_style } from './document';
export { route_link, clicked_link } from './links';
export type { LinkRoute } from './links';
