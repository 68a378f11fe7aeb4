// The second bundle, loaded after the first frame (see loadSecondBundle). Every tool-result
// renderer registers itself here, once, with registerRenderer from ./registry:
//
//   registerRenderer({ match: (call) => call.name === 'list_lxcs', component: LxcTable });
//
// The component gets the ToolCall as its one prop, `call`. Renderers are asked in registration
// order and the first match wins, so register the specific ones before the general ones. Until
// this file registers anything, every tool call is listed in the message's tool group.
export {};
