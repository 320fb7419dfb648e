// The signature library editor.
export { SignatureLibraryEditor, SignatureToolbar, SignatureEditorBox } from './SignatureLibraryEditor';
export * from './model';
