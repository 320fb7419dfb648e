// The interface's line icons: every drawing stands on `Icon`, a 24×24 SVG
// stroked in the current text colour. Attributes given by the caller
// override the defaults.
import type { ReactNode, SVGProps } from 'react';

export type IconProps = SVGProps<SVGSVGElement> & { size?: number };

export function Icon({ size = 18, children, ...rest }: IconProps) {
  return (
    <svg
      width={size}
      height={size}
      viewBox="0 0 24 24"
      fill="none"
      stroke="currentColor"
      strokeWidth={1.6}
      strokeLinecap="round"
      strokeLinejoin="round"
      aria-hidden="true"
      focusable="false"
      {...rest}
    >
      {children}
    </svg>
  );
}

type Drawing = (props: IconProps) => ReactNode;

function line(drawing: ReactNode, name: string): Drawing {
  const C = (props: IconProps) => <Icon {...props}>{drawing}</Icon>;
  C.displayName = name;
  return C;
}

// Star, flag and pin take `filled`, which fills them with the text colour.
type FillableProps = IconProps & { filled?: boolean };
function fillable(drawing: ReactNode, name: string) {
  const C = ({ filled = false, ...props }: FillableProps) => (
    <Icon fill={filled ? 'currentColor' : 'none'} {...props}>
      {drawing}
    </Icon>
  );
  C.displayName = name;
  return C;
}

export const SidebarIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2.5" /><path d="M9 4v16" /></>, 'SidebarIcon');
export const SettingsIcon = line(
  <><circle cx="12" cy="12" r="3" /><path d="M12 2.8v2.4M12 18.8v2.4M4.2 7.5l2.1 1.2M17.7 15.3l2.1 1.2M4.2 16.5l2.1-1.2M17.7 8.7l2.1-1.2" /><circle cx="12" cy="12" r="6.6" /></>,
  'SettingsIcon',
);
export const InboxIcon = line(<><path d="M3 13l2.6-7.2A2 2 0 0 1 7.5 4.5h9a2 2 0 0 1 1.9 1.3L21 13v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" /><path d="M3 13h5l1.5 2.5h5L16 13h5" /></>, 'InboxIcon');
export const StarIcon = fillable(<path d="M12 3.5l2.6 5.3 5.9.9-4.3 4.1 1 5.8L12 16.9l-5.2 2.7 1-5.8-4.3-4.1 5.9-.9z" />, 'StarIcon');
export const DocumentIcon = line(<><path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" /><path d="M14 3v5h5M9 13h6M9 17h6" /></>, 'DocumentIcon');
export const PaperPlaneIcon = line(<><path d="M21 3L10 14" /><path d="M21 3l-7 18-4-7-7-4z" /></>, 'PaperPlaneIcon');
export const JunkIcon = line(<><rect x="3" y="4" width="18" height="16" rx="2" /><path d="M8 9l8 6M16 9l-8 6" /></>, 'JunkIcon');
export const TrashIcon = line(<><path d="M4 7h16M10 11v6M14 11v6" /><path d="M6 7l1 12a2 2 0 0 0 2 2h6a2 2 0 0 0 2-2l1-12M9 7V4.5h6V7" /></>, 'TrashIcon');
export const ArchiveIcon = line(<><rect x="3" y="4" width="18" height="4.5" rx="1" /><path d="M5 8.5V18a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8.5M10 12.5h4" /></>, 'ArchiveIcon');
export const FolderIcon = line(<path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" />, 'FolderIcon');
export const FlagIcon = fillable(<><path d="M5 21V4" /><path d="M5 4h11l-2 4 2 4H5" /></>, 'FlagIcon');
export const NewMessageIcon = line(<><path d="M12 4H6a2 2 0 0 0-2 2v12a2 2 0 0 0 2 2h12a2 2 0 0 0 2-2v-6" /><path d="M18.5 2.5a2.1 2.1 0 0 1 3 3L12 15l-4 1 1-4z" /></>, 'NewMessageIcon');
export const PlusIcon = line(<path d="M12 5v14M5 12h14" />, 'PlusIcon');
export const SearchIcon = line(<><circle cx="11" cy="11" r="6.5" /><path d="M20 20l-4.3-4.3" /></>, 'SearchIcon');
export const FilterIcon = line(<path d="M4 6h16M7 12h10M10 18h4" />, 'FilterIcon');
export const ReplyIcon = line(<><path d="M9 14L4 9l5-5" /><path d="M4 9h10a6 6 0 0 1 6 6v4" /></>, 'ReplyIcon');
export const ReplyAllIcon = line(<><path d="M7 14L2 9l5-5" /><path d="M12 14L7 9l5-5" /><path d="M7 9h8a6 6 0 0 1 6 6v4" /></>, 'ReplyAllIcon');
export const ForwardIcon = line(<><path d="M15 14l5-5-5-5" /><path d="M20 9H10a6 6 0 0 0-6 6v4" /></>, 'ForwardIcon');
export const MoveIcon = line(<><path d="M3 7a2 2 0 0 1 2-2h4l2 2.5h8a2 2 0 0 1 2 2V17a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" /><path d="M9 13.5h6M13 11l2.5 2.5L13 16" /></>, 'MoveIcon');
export const MoreIcon = line(<><circle cx="5" cy="12" r="1.2" /><circle cx="12" cy="12" r="1.2" /><circle cx="19" cy="12" r="1.2" /></>, 'MoreIcon');
export const PencilIcon = line(<><path d="M16.5 3.5a2.1 2.1 0 0 1 3 3L7 19l-4 1 1-4z" /><path d="M14.5 5.5l3 3" /></>, 'PencilIcon');
export const PaperclipIcon = line(<path d="M20 11.5l-8.3 8.3a5 5 0 0 1-7.1-7.1l8.6-8.6a3.5 3.5 0 0 1 5 5l-8.6 8.6a2 2 0 0 1-2.8-2.8L15 7" />, 'PaperclipIcon');
export const EnvelopeIcon = line(<><rect x="3" y="5" width="18" height="14" rx="2" /><path d="M3.5 6.5L12 13l8.5-6.5" /></>, 'EnvelopeIcon');
export const EnvelopeOpenIcon = line(<><path d="M3 10l9-6 9 6v9a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" /><path d="M3.5 10.5L12 16l8.5-5.5" /></>, 'EnvelopeOpenIcon');
export const RefreshIcon = line(<><path d="M20 12a8 8 0 1 1-2.3-5.7" /><path d="M20 4v5h-5" /></>, 'RefreshIcon');
export const CloseIcon = line(<path d="M6 6l12 12M18 6L6 18" />, 'CloseIcon');
export const ChevronIcon = line(<path d="M9 6l6 6-6 6" />, 'ChevronIcon');
export const PersonIcon = (props: IconProps) => (
  <Icon fill="currentColor" stroke="none" {...props}>
    <circle cx="12" cy="8" r="4" />
    <path d="M4 20a8 8 0 0 1 16 0z" />
  </Icon>
);
export const CalendarIcon = line(<><rect x="3.5" y="5" width="17" height="15" rx="2" /><path d="M3.5 10h17M8 3v4M16 3v4" /></>, 'CalendarIcon');
export const AppearanceIcon = line(<><circle cx="12" cy="12" r="8.5" /><path d="M12 3.5v17a8.5 8.5 0 0 0 0-17z" fill="currentColor" /></>, 'AppearanceIcon');
export const FontsIcon = line(<><path d="M4 19l5-14 5 14M6 14h6" /><circle cx="18" cy="16" r="3" /><path d="M21 13v6" /></>, 'FontsIcon');
export const SignatureIcon = line(<><path d="M3 17c3 0 4-10 7-10 2 0-1 9 1 9s2.5-4 4-4 1 3 2.5 3H21" /><path d="M3 21h18" /></>, 'SignatureIcon');
export const SmartInboxIcon = line(<><path d="M3 13l2.6-7.2A2 2 0 0 1 7.5 4.5h9a2 2 0 0 1 1.9 1.3L21 13v5a2 2 0 0 1-2 2H5a2 2 0 0 1-2-2z" /><path d="M3 13h5l1.5 2.5h5L16 13h5" /><path d="M12 6.5l.8 1.7 1.7.8-1.7.8-.8 1.7-.8-1.7-1.7-.8 1.7-.8z" /></>, 'SmartInboxIcon');
export const PinIcon = fillable(<><path d="M9 3h6l-1 6 3 3H7l3-3z" /><path d="M12 12v9" /></>, 'PinIcon');
export const SparklesIcon = line(<><path d="M10 3l1.8 4.7L16.5 9.5l-4.7 1.8L10 16l-1.8-4.7L3.5 9.5l4.7-1.8z" /><path d="M18 14l.9 2.1 2.1.9-2.1.9L18 20l-.9-2.1-2.1-.9 2.1-.9z" /></>, 'SparklesIcon');
export const WhiteBackgroundIcon = line(<><rect x="4" y="3" width="16" height="18" rx="2" /><circle cx="12" cy="12" r="4" /><path d="M12 8v8" /></>, 'WhiteBackgroundIcon');
export const SourceIcon = line(<path d="M8 7l-5 5 5 5M16 7l5 5-5 5M14 4l-4 16" />, 'SourceIcon');
export const DownloadIcon = line(<><path d="M12 4v11M7 10l5 5 5-5" /><path d="M4 19h16" /></>, 'DownloadIcon');
export const PlainDocumentIcon = line(<><path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z" /><path d="M14 3v5h5" /></>, 'PlainDocumentIcon');
export const BulletListIcon = line(<><path d="M9 6h11M9 12h11M9 18h11" /><circle cx="4.5" cy="6" r=".8" /><circle cx="4.5" cy="12" r=".8" /><circle cx="4.5" cy="18" r=".8" /></>, 'BulletListIcon');
export const NumberedListIcon = line(<><path d="M10 6h10M10 12h10M10 18h10" /><path d="M4 4.5l1.2-.5V8M3.5 14a1.5 1.5 0 1 1 2.3 1.3L3.5 18h3" /></>, 'NumberedListIcon');
export const AlignLeftIcon = line(<path d="M4 6h16M4 10h10M4 14h16M4 18h10" />, 'AlignLeftIcon');
export const AlignCenterIcon = line(<path d="M4 6h16M7 10h10M4 14h16M7 18h10" />, 'AlignCenterIcon');
export const AlignRightIcon = line(<path d="M4 6h16M10 10h10M4 14h16M10 18h10" />, 'AlignRightIcon');
export const LinkIcon = line(<><path d="M10 14a4 4 0 0 0 5.7 0l3-3a4 4 0 0 0-5.7-5.7l-1 1" /><path d="M14 10a4 4 0 0 0-5.7 0l-3 3a4 4 0 0 0 5.7 5.7l1-1" /></>, 'LinkIcon');
export const ClearFormattingIcon = line(<><path d="M5 5h12M11 5l-3 14M14 14l6 6M20 14l-6 6" /></>, 'ClearFormattingIcon');
export const BellIcon = line(<><path d="M6 9a6 6 0 0 1 12 0c0 6 2.5 7.5 2.5 7.5h-17S6 15 6 9" /><path d="M10 20a2.2 2.2 0 0 0 4 0" /></>, 'BellIcon');
export const NewspaperIcon = line(<><path d="M4 5h13v13a2 2 0 0 0 2 2H6a2 2 0 0 1-2-2z" /><path d="M17 9h3v9a2 2 0 0 1-2 2M7.5 9h6M7.5 12.5h6M7.5 16h4" /></>, 'NewspaperIcon');

// Every drawing by name, for pickers and tests.
export const ICONS = {
  sidebar: SidebarIcon, settings: SettingsIcon, inbox: InboxIcon, star: StarIcon, document: DocumentIcon,
  paperPlane: PaperPlaneIcon, junk: JunkIcon, trash: TrashIcon, archive: ArchiveIcon, folder: FolderIcon,
  flag: FlagIcon, newMessage: NewMessageIcon, plus: PlusIcon, search: SearchIcon, filter: FilterIcon,
  reply: ReplyIcon, replyAll: ReplyAllIcon, forward: ForwardIcon, move: MoveIcon, more: MoreIcon,
  pencil: PencilIcon, paperclip: PaperclipIcon, envelope: EnvelopeIcon, envelopeOpen: EnvelopeOpenIcon,
  refresh: RefreshIcon, close: CloseIcon, chevron: ChevronIcon, person: PersonIcon, calendar: CalendarIcon,
  appearance: AppearanceIcon, fonts: FontsIcon, signature: SignatureIcon, smartInbox: SmartInboxIcon,
  pin: PinIcon, sparkles: SparklesIcon, whiteBackground: WhiteBackgroundIcon, source: SourceIcon,
  download: DownloadIcon, plainDocument: PlainDocumentIcon, bulletList: BulletListIcon,
  numberedList: NumberedListIcon, alignLeft: AlignLeftIcon, alignCenter: AlignCenterIcon,
  alignRight: AlignRightIcon, link: LinkIcon, clearFormatting: ClearFormattingIcon, bell: BellIcon,
  newspaper: NewspaperIcon,
} as const;
